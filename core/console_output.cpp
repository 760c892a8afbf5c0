#include "core/console_output.h"

namespace kiv {

namespace {

constexpr std::string_view kConsoleName = "console";

// A console that failed fails the run; a check, which goes on, goes on
// without it, so that the failure is reported once.
void noteConsoleFailure(IoState& io, Status status) {
  noteStatus(io, kConsoleName, status);
  if (io.goingOn.report != nullptr && failed(io)) {
    (void)closeConsole(io.console);
    openNoConsole(io.console);
  }
}

}  // namespace

void writeConsole(IoState& io, std::string_view text) {
  if (silenced(io)) return;
  const Status status = consoleWrite(io.console, text.data(), text.size());
  if (!ok(status)) noteConsoleFailure(io, status);
  testBreak(io);
}

void flushConsoleNow(IoState& io) {
  if (silenced(io)) return;
  const Status status = flushConsole(io.console);
  if (!ok(status)) noteConsoleFailure(io, status);
}

}  // namespace kiv
