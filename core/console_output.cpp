#include "core/console_output.h"

namespace kiv {

namespace {

constexpr std::string_view kConsoleName = "console";

}  // namespace

void writeConsole(IoState& io, std::string_view text) {
  if (silenced(io)) return;
  const Status status = consoleWrite(io.console, text.data(), text.size());
  if (!ok(status)) noteStatus(io, kConsoleName, status);
  testBreak(io);
}

void flushConsoleNow(IoState& io) {
  if (silenced(io)) return;
  const Status status = flushConsole(io.console);
  if (!ok(status)) noteStatus(io, kConsoleName, status);
}

}  // namespace kiv
