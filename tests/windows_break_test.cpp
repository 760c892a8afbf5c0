// The operator's break on Windows: a console control event raises the flag,
// a blocked call is cut short, and the console then shows the break.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/windows/console_control.h"
#include "platform/windows/system_error.h"

namespace kiv {
namespace {

// Each test runs in a process of its own: the flag, once raised, stays.
// Wine 8 delivers no console control event, with or without a console, so
// that a test of the event could only be passed over: the handler is called
// as the system would call it.
TEST(WindowsBreak, TheHandlerRaisesTheFlagForCtrlCAndNotForALogOff) {
  installBreakHandler();
  EXPECT_FALSE(onConsoleControl(CTRL_LOGOFF_EVENT));
  EXPECT_FALSE(breakRaised());
  EXPECT_TRUE(onConsoleControl(CTRL_C_EVENT));
  EXPECT_TRUE(breakRaised());
}

TEST(WindowsBreak, ABlockedWriteIsCutShortAsInterrupted) {
  installBreakHandler();
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
  std::thread operatorBreak([readEnd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    onConsoleControl(CTRL_C_EVENT);
    // Should the cut fail, the write ends anyway, and the test fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    CloseHandle(readEnd);
  });
  const std::string data(1 << 20, 'x');  // far more than the pipe holds
  const Status status = writeAll(fileOf(writeEnd), data.data(), data.size());
  operatorBreak.join();
  CloseHandle(writeEnd);
  EXPECT_EQ(status.fault, Fault::Interrupted) << describeStatus(status);
}

TEST(WindowsBreak, TheConsoleShowsTheBreakAfterWhatWasQueued) {
  FileHandle file;
  ASSERT_TRUE(ok(createOrTruncate("break-console.txt", file)));
  static Console console;
  openConsoleOn(console, file, true);
  ASSERT_TRUE(ok(consoleWrite(console, "CALCULATING...", 14)));
  echoBreak(console);
  ASSERT_TRUE(ok(closeConsole(console)));
  ASSERT_TRUE(ok(closeFile(file)));
  FileHandle in;
  ASSERT_TRUE(ok(openFixedFile("break-console.txt", in)));
  char bytes[64];
  std::size_t got = 0;
  ASSERT_TRUE(ok(readSome(in, bytes, sizeof bytes, got)));
  (void)closeFile(in);
  DeleteFileW(L"break-console.txt");
  EXPECT_EQ(std::string(bytes, got), "CALCULATING...^C\r\n");
}

}  // namespace
}  // namespace kiv
