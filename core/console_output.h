// The console as the run writes it: every write obeys the failure rules, and
// a write that takes place is followed by a test of the break flag.
#pragma once

#include <string_view>

#include "core/io_state.h"

namespace kiv {

void writeConsole(IoState& io, std::string_view text);
// Writes out the queued console output, so that nothing waits while the run
// does no console work.
void flushConsoleNow(IoState& io);

}  // namespace kiv
