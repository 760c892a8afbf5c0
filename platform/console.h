// The operator's console: the controlling terminal, else standard error, else
// nowhere. Its bytes are code page 437 text: CR, LF, backspace and bell act as
// controls and every other byte shows as a character, so no byte that a user
// typed into a name can drive the operator's terminal. Output is batched and
// shows within about 100 ms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

inline constexpr std::size_t kConsoleBufferSize = 16384;

struct Console {
  FileHandle out;  // none: output is discarded
  bool ownsHandle = false;
  bool terminal = false;
  bool utf8 = false;
  std::size_t used = 0;
  std::int64_t lastFlushNs = 0;
  unsigned char buffer[kConsoleBufferSize];
};

// Picks the console and the translation that the locale asks for; standard
// error serves only when the process was started with it open.
void openConsole(Console& console, bool standardErrorOpen);
// Uses an already open file, which the console does not close.
void openConsoleOn(Console& console, FileHandle file, bool utf8);

// Queues the bytes, writing them out when the buffer is full or the last write
// is older than the flush interval.
Status consoleWrite(Console& console, const char* bytes, std::size_t n);
// Writes out everything queued. A break that interrupts a blocked write stops
// it early without failing; the rest stays queued for the break echo.
Status flushConsole(Console& console);
// The end of a run broken by the operator: pending keystrokes are discarded,
// the queued output is written, then "^C" and a line end.
void echoBreak(Console& console);
Status closeConsole(Console& console);

// The bytes a console byte becomes under either translation; for tests.
// REQUIRES: out has room for 3 bytes. Returns the count written.
std::size_t translateConsoleByte(unsigned char byte, bool utf8, unsigned char* out);

}  // namespace kiv
