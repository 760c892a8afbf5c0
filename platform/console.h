// The operator's console: the controlling terminal, else standard error, else
// nowhere. Its bytes are code page 437 text: CR, LF, backspace and bell act as
// controls and every other byte shows as a character, so no byte that a user
// typed into a name can drive the operator's terminal. Under a UTF-8 locale a
// byte shows as its glyph; otherwise printable ASCII shows as it is, the bytes
// 0x80 to 0xFF as their ASCII look-alikes, and every other byte as '?'.
// Lines end in CR LF, except where the console is no terminal and the
// system's logs end their lines in LF alone (Linux): there a CR followed by
// LF in the same write becomes LF, so that a log holds plain lines.
// Output is batched and shows within about 100 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

inline constexpr std::size_t kConsoleBufferSize = 16384;

struct Console {
  FileHandle out;  // none: output is discarded
  bool ownsHandle = false;
  bool terminal = false;
  bool utf8 = false;
  // Standard error writes to the console's own device: the console is
  // standard error, or both are the same terminal.
  bool sharesStandardError = false;
  bool lineOpen = false;      // the last byte queued or written is not a line feed
  bool lineFeedOnly = false;  // its lines end in LF alone (see above)
  std::size_t used = 0;
  std::int64_t lastFlushNs = 0;
  unsigned char buffer[kConsoleBufferSize];
};

// Picks the console and the translation that the locale asks for; standard
// error serves only when the process was started with it open.
void openConsole(Console& console, bool standardErrorOpen);
// Uses an already open file, which the console does not close.
void openConsoleOn(Console& console, FileHandle file, bool utf8);
// No console at all: every write is discarded, as when none exists.
void openNoConsole(Console& console);

// Queues the bytes, writing them out when the buffer is full or the last write
// is older than the flush interval.
Status consoleWrite(Console& console, const char* bytes, std::size_t n);
// Writes out everything queued. A break that interrupts a blocked write stops
// it early without failing; the rest stays queued for the break echo.
Status flushConsole(Console& console);
// The end of a run broken by the operator: pending keystrokes are discarded,
// the queued output is written, then "^C" and a line end (CR LF). When the
// break was the terminal's interrupt key and that terminal (the console)
// echoes control characters itself, its echo has shown "^C": only the line
// end follows.
void echoBreak(Console& console);
// Writes out what is queued and closes the console. Its flags stay as they
// were, for lineEndBeforeDiagnostic.
Status closeConsole(Console& console);

// What a line on standard error must write first to begin a line of its own:
// the console's line end when the console shares its device with standard
// error and its last line is unfinished, else nothing. Valid also after the
// close.
std::string_view lineEndBeforeDiagnostic(const Console& console);
// A line on standard error, begun as lineEndBeforeDiagnostic says, has ended
// the console's unfinished line too where the two share a device.
void lineEndedElsewhere(Console& console);

// The bytes a console byte becomes under either translation; for tests.
// REQUIRES: out has room for 3 bytes. Returns the count written.
std::size_t translateConsoleByte(unsigned char byte, bool utf8, unsigned char* out);

}  // namespace kiv
