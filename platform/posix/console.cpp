#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/break_signal.h"
#include "platform/internal/console_bytes.h"
#include "platform/posix/system_error.h"

namespace kiv {

namespace {

// Queued output older than this is written at the next console write.
constexpr std::int64_t kFlushIntervalNs = 50'000'000;

constexpr unsigned char kLineFeed = 0x0A;

std::int64_t nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool containsUtf8(const char* value) {
  for (const char* p = value; *p; ++p) {
    if ((p[0] == 'U' || p[0] == 'u') && (p[1] == 'T' || p[1] == 't') &&
        (p[2] == 'F' || p[2] == 'f')) {
      const char* q = p + 3;
      if (*q == '-') ++q;
      if (q[0] == '8') return true;
    }
  }
  return false;
}

bool localeIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return containsUtf8(value);
  }
  return false;
}

// Writes the queued bytes; stops early, keeping the rest, when a break
// interrupts a blocked write.
int fdOf(const Console& console) { return static_cast<int>(console.out.value); }

Status drain(Console& console, bool stopOnBreak) {
  std::size_t done = 0;
  Status error;
  while (done < console.used) {
    const ssize_t w = ::write(fdOf(console), console.buffer + done, console.used - done);
    if (w < 0) {
      if (errno == EINTR) {
        if (stopOnBreak && breakRaised()) break;
        continue;
      }
      error = lastStatus();
      done = console.used;  // the queued bytes are lost with the failed write
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  std::memmove(console.buffer, console.buffer + done, console.used - done);
  console.used -= done;
  console.lastFlushNs = nowNs();
  return error;
}

}  // namespace

namespace {

// Whether standard error is the controlling terminal, which /dev/tty opens.
// (/dev/tty is a device of its own, so the devices cannot be compared; the
// terminal's session can.)
bool standardErrorIsControllingTerminal() {
  const pid_t session = ::getsid(0);
  return ::isatty(STDERR_FILENO) == 1 && session != -1 && ::tcgetsid(STDERR_FILENO) == session;
}

}  // namespace

void openConsole(Console& console, bool standardErrorOpen) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    openConsoleOn(console, FileHandle{tty}, localeIsUtf8());
    console.ownsHandle = true;
    console.sharesStandardError = standardErrorOpen && standardErrorIsControllingTerminal();
    return;
  }
  if (standardErrorOpen) {
    openConsoleOn(console, FileHandle{STDERR_FILENO}, localeIsUtf8());
    return;
  }
  openNoConsole(console);
}

void openConsoleOn(Console& console, FileHandle file, bool utf8) {
  console.out = file;
  console.ownsHandle = false;
  console.terminal = isOpen(file) && ::isatty(static_cast<int>(file.value)) == 1;
  console.utf8 = utf8;
  console.sharesStandardError = isOpen(file) && file.value == STDERR_FILENO;
  console.lineOpen = false;
  console.used = 0;
  console.lastFlushNs = 0;
}

void openNoConsole(Console& console) { openConsoleOn(console, kNoFile, false); }

Status consoleWrite(Console& console, const char* bytes, std::size_t n) {
  if (!isOpen(console.out)) return kSuccess;
  const std::array<Translation, 256>& table = console.utf8 ? kConsoleUtf8 : kConsoleAscii;
  Status error;
  std::size_t i = 0;
  while (i < n) {
    if (console.used + 3 > kConsoleBufferSize) {
      error = drain(console, true);
      if (!ok(error)) return error;
      if (console.used + 3 > kConsoleBufferSize) return kSuccess;  // a break stopped the drain
    }
    // As many bytes as surely fit, with room kept for one glyph of three.
    const std::size_t room = kConsoleBufferSize - 2 - console.used;
    const std::size_t stop = n - i < room ? n : i + room;
    unsigned char* out = console.buffer + console.used;
    for (; i < stop; ++i) {
      const Translation& t = table[static_cast<unsigned char>(bytes[i])];
      *out = t.bytes[0];
      if (t.length > 1) {
        out[1] = t.bytes[1];
        out[2] = t.bytes[2];
        out += t.length;
        ++i;
        break;
      }
      ++out;
    }
    console.used = static_cast<std::size_t>(out - console.buffer);
  }
  if (n > 0) console.lineOpen = bytes[n - 1] != kLineFeed;
  if (nowNs() - console.lastFlushNs >= kFlushIntervalNs) error = drain(console, true);
  return error;
}

Status flushConsole(Console& console) {
  if (!isOpen(console.out) || console.used == 0) return kSuccess;
  return drain(console, true);
}

// Whether the terminal shows "^C" itself when its interrupt key is pressed.
bool terminalEchoesControls(int fd) {
  struct termios t;
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ECHOCTL);
}

void echoBreak(Console& console) {
  if (!isOpen(console.out)) return;
  if (console.terminal) ::tcflush(fdOf(console), TCIFLUSH);
  if (!ok(drain(console, false))) return;
  static constexpr std::string_view kEcho = "^C\r\n";
  const bool echoed =
      console.terminal && breakFromTerminalKey() && terminalEchoesControls(fdOf(console));
  const std::string_view echo = echoed ? kEcho.substr(2) : kEcho;
  std::memcpy(console.buffer, echo.data(), echo.size());
  console.used = echo.size();
  console.lineOpen = false;
  (void)drain(console, false);
}

Status closeConsole(Console& console) {
  Status error;
  if (isOpen(console.out) && console.used > 0) error = drain(console, true);
  if (console.ownsHandle) ::close(fdOf(console));
  console.ownsHandle = false;
  return error;
}

bool lineEndBeforeDiagnostic(const Console& console) {
  return console.sharesStandardError && console.lineOpen;
}

}  // namespace kiv
