// Within the platform: the system calls behind the console. Its queue, its
// flush and the break's echo (platform/console.cpp) are the same on every
// system; only these differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// A clock that only goes forward, in nanoseconds; a few milliseconds of
// precision serve the flush interval.
std::int64_t consoleClockNs();
// Whether the open file is a terminal (on Windows, a console).
bool isTerminal(FileHandle file);
// Whether a console that is no terminal ends its lines in LF alone, as the
// system's logs do.
bool logLinesEndInLineFeed();
// Whether the open file is the process's standard error.
bool isStandardError(FileHandle file);
// Whether the system is handed the board's bytes as they are and shows their
// glyphs itself, instead of the bytes of the console's translation.
bool showsGlyphsItself(const Console& console);
// One write of up to n queued bytes; `written` receives how many went. A
// write cut short by a signal fails with Fault::Interrupted.
Status writeConsoleOnce(const Console& console, const unsigned char* bytes, std::size_t n,
                        std::size_t& written);
// Discards what was typed at the console's terminal and not yet read.
void discardTypedKeys(const Console& console);
// Whether the console's terminal has shown "^C" itself for the interrupt key.
bool terminalEchoedBreak(const Console& console);

}  // namespace kiv
