// A temporary current directory and the failure state of a run in it, its
// console captured: what the steps below the driver take. A test makes the
// rest of what a step takes (a TextIn, a table, a record file) itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/io_state.h"
#include "core/text_output.h"
#include "platform/files.h"
#include "tests/temp_dir.h"
#include "tools/user_file_builder.h"

namespace kiv::test {

class IoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
    freshIo();
  }
  // A new failure state with an empty console, in the same directory.
  void freshIo() {
    if (isOpen(consoleFile_)) (void)closeFile(consoleFile_);
    ASSERT_TRUE(ok(createOrTruncate(".console", consoleFile_)));
    io_ = std::make_unique<IoState>();
    openConsoleOn(io_->console, consoleFile_, false);
    // The bytes as the run writes them, its CR LF line ends too, which a
    // console that is a log would make LF alone.
    io_->console.lineFeedOnly = false;
  }
  void TearDown() override {
    (void)closeFile(consoleFile_);
    std::filesystem::current_path(previous_);
  }
  // Everything written to the console so far.
  std::string console() {
    (void)flushConsole(io_->console);
    return readFile(dir_.file(".console"));
  }
  IoState& io() { return *io_; }

  TempDir dir_;
  std::filesystem::path previous_;
  FileHandle consoleFile_;
  std::unique_ptr<IoState> io_;
};

// Storage that a step takes, too large for the stack: one per test.
template <typename T>
struct Made {
  std::unique_ptr<T> made = std::make_unique<T>();
  T& operator*() { return *made; }
  T* operator->() { return made.get(); }
};

// The text that `write(io, out)` puts into a TextOut, whole, with no
// failure noted.
template <typename Write>
std::string writtenText(Write write) {
  std::string text;
  Made<IoState> io;
  Made<TextOut> out;
  openTextSink(
      *out, "text",
      [](void* to, std::string_view bytes) { static_cast<std::string*>(to)->append(bytes); },
      &text);
  write(*io, *out);
  closeTextOut(*io, *out);
  EXPECT_FALSE(failed(*io));
  return text;
}

}  // namespace kiv::test
