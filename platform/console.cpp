/*
 * Turns console text into glyph bytes through a table of 256 entries, gathers them in the
 * console's buffer and writes them out in batches. consoleWrite fills the buffer; drain alone
 * empties it, for a full buffer, an old one, a flush, the break echo and the close. One of the
 * open calls must come first, as it sets the flags that choose the table and the line ends.
 */
#include "platform/console.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/break_signal.h"
#include "platform/internal/console_bytes.h"
#include "platform/internal/console_system.h"

namespace kiv {

namespace {

// Queued output older than this is written at the next console write.
constexpr std::int64_t kFlushIntervalNs = 50'000'000;

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;

// Writes the queued bytes; stops early, keeping the rest, when a break
// interrupts a blocked write.
Status drain(Console& console, bool stopOnBreak) {
  std::size_t done = 0;
  Status error;
  while (done < console.used) {
    std::size_t written = 0;
    const Status status =
        writeConsoleOnce(console, console.buffer + done, console.used - done, written);
    // An interruption without a break is simply tried again. With stopOnBreak false even a raised
    // break does not end the loop, which lets echoBreak get its bytes out while the flag stays up.
    if (failedWith(status, Fault::Interrupted)) {
      if (stopOnBreak && breakRaised()) break;
      continue;
    }
    if (!ok(status)) {
      error = status;
      done = console.used;  // the queued bytes are lost with the failed write
      break;
    }
    done += written;
  }
  // What a break left unwritten moves to the front, so that later output follows it in order;
  // after a failure nothing is left to move.
  std::memmove(console.buffer, console.buffer + done, console.used - done);
  console.used -= done;
  console.lastFlushNs = consoleClockNs();
  return error;
}

const std::array<Translation, 256>& translationOf(const Console& console) {
  if (showsGlyphsItself(console)) return kConsoleAsGiven;
  return console.utf8 ? kConsoleUtf8 : kConsoleAscii;
}

}  // namespace

void openConsoleOn(Console& console, FileHandle file, bool utf8) {
  console.out = file;
  console.ownsHandle = false;
  console.terminal = isOpen(file) && isTerminal(file);
  console.utf8 = utf8;
  console.sharesStandardError = isOpen(file) && isStandardError(file);
  console.lineOpen = false;
  console.lineFeedOnly = isOpen(file) && !console.terminal && logLinesEndInLineFeed();
  console.used = 0;
  console.lastFlushNs = 0;
}

void openNoConsole(Console& console) { openConsoleOn(console, kNoFile, false); }

Status consoleWrite(Console& console, const char* bytes, std::size_t n) {
  if (!isOpen(console.out)) return Status{};
  const std::array<Translation, 256>& table = translationOf(console);
  Status error;
  std::size_t i = 0;
  while (i < n) {
    // A byte may need three places: with 16,382 bytes queued, 16,385 would pass the end, so the
    // queue is drained first.
    if (console.used + 3 > kConsoleBufferSize) {
      error = drain(console, true);
      if (!ok(error)) return error;
      if (console.used + 3 > kConsoleBufferSize) return Status{};  // a break stopped the drain
    }
    // As many bytes as surely fit, each taking at most a glyph of three; a
    // glyph's three bytes are stored whatever its length, and the next one
    // follows its own.
    const std::size_t fit = (kConsoleBufferSize - console.used) / 3;
    // With 16,000 bytes queued, 384 are free and this pass takes at most 128 bytes of input; the
    // outer loop then measures the room again.
    const std::size_t stop = n - i < fit ? n : i + fit;
    unsigned char* out = console.buffer + console.used;
    for (; i < stop; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      // A CR that is the last byte of this write is kept, as the byte after it is not known yet.
      if (byte == kCarriageReturn && console.lineFeedOnly && i + 1 < n &&
          static_cast<unsigned char>(bytes[i + 1]) == kLineFeed) {
        continue;
      }
      const Translation& t = table[byte];
      out[0] = t.bytes[0];
      out[1] = t.bytes[1];
      out[2] = t.bytes[2];
      out += t.length;
    }
    console.used = static_cast<std::size_t>(out - console.buffer);
  }
  // Judged by the byte as given, before translation; an empty write leaves the state alone.
  if (n > 0) console.lineOpen = bytes[n - 1] != kLineFeed;
  if (consoleClockNs() - console.lastFlushNs >= kFlushIntervalNs) error = drain(console, true);
  return error;
}

Status flushConsole(Console& console) {
  if (!isOpen(console.out) || console.used == 0) return Status{};
  return drain(console, true);
}

// The queue is drained to its end first, so that the echo follows the earlier output and can be
// copied to the start of an empty buffer. If that drain fails, no echo is tried.
void echoBreak(Console& console) {
  if (!isOpen(console.out)) return;
  if (console.terminal) discardTypedKeys(console);
  if (!ok(drain(console, false))) return;
  std::string_view echo = console.lineFeedOnly ? "^C\n" : "^C\r\n";
  const bool echoed = console.terminal && breakFromTerminalKey() && terminalEchoedBreak(console);
  // Drops the two bytes of "^C" and keeps the line end.
  if (echoed) echo.remove_prefix(2);
  std::memcpy(console.buffer, echo.data(), echo.size());
  console.used = echo.size();
  console.lineOpen = false;
  (void)drain(console, false);
}

Status closeConsole(Console& console) {
  Status error;
  if (isOpen(console.out) && console.used > 0) error = drain(console, true);
  // The status returned is that of the last drain, not of the close. Clearing ownsHandle keeps a
  // second call from closing the handle again.
  if (console.ownsHandle) (void)closeFile(console.out);
  console.ownsHandle = false;
  return error;
}

std::string_view lineEndBeforeDiagnostic(const Console& console) {
  if (!console.sharesStandardError || !console.lineOpen) return {};
  return console.lineFeedOnly ? "\n" : "\r\n";
}

void lineEndedElsewhere(Console& console) {
  if (console.sharesStandardError) console.lineOpen = false;
}

std::size_t translateConsoleByte(unsigned char byte, bool utf8, unsigned char* out) {
  const Translation& t = utf8 ? kConsoleUtf8[byte] : kConsoleAscii[byte];
  std::memcpy(out, t.bytes, t.length);
  return t.length;
}

}  // namespace kiv
