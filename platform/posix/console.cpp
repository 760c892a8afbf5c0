#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/break_signal.h"
#include "platform/code_page_437.h"
#include "platform/posix/system_error.h"

namespace kiv {

namespace {

// Queued output older than this is written at the next console write.
constexpr std::int64_t kFlushIntervalNs = 50'000'000;

constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;

constexpr bool isControl(unsigned char b) {
  return b == kCarriageReturn || b == kLineFeed || b == kBackspace || b == kBell;
}

// One byte's console form, at most three bytes of UTF-8.
struct Translation {
  unsigned char length;
  unsigned char bytes[3];
};

constexpr Translation utf8Form(unsigned char b) {
  if (isControl(b)) return {1, {b, 0, 0}};
  const char16_t c = kCodePage437[b];
  if (c < 0x80) return {1, {static_cast<unsigned char>(c), 0, 0}};
  if (c < 0x800) {
    return {2,
            {static_cast<unsigned char>(0xC0 | (c >> 6)),
             static_cast<unsigned char>(0x80 | (c & 0x3F)), 0}};
  }
  return {3,
          {static_cast<unsigned char>(0xE0 | (c >> 12)),
           static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<unsigned char>(0x80 | (c & 0x3F))}};
}

// Outside a UTF-8 locale only printable ASCII, the upper half from 0xA0 and the
// four controls pass; the rest could be terminal controls and becomes '?'.
constexpr Translation byteForm(unsigned char b) {
  const bool passes = isControl(b) || (b >= 0x20 && b <= 0x7E) || b >= 0xA0;
  return {1, {passes ? b : static_cast<unsigned char>('?'), 0, 0}};
}

template <bool Utf8>
constexpr std::array<Translation, 256> makeTable() {
  std::array<Translation, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[static_cast<std::size_t>(b)] =
        Utf8 ? utf8Form(static_cast<unsigned char>(b)) : byteForm(static_cast<unsigned char>(b));
  }
  return t;
}

constexpr std::array<Translation, 256> kUtf8Table = makeTable<true>();
constexpr std::array<Translation, 256> kByteTable = makeTable<false>();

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

std::size_t translateConsoleByte(unsigned char byte, bool utf8, unsigned char* out) {
  const Translation& t = utf8 ? kUtf8Table[byte] : kByteTable[byte];
  std::memcpy(out, t.bytes, t.length);
  return t.length;
}

void openConsole(Console& console, bool standardErrorOpen) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    openConsoleOn(console, FileHandle{tty}, localeIsUtf8());
    console.ownsHandle = true;
    return;
  }
  if (standardErrorOpen) {
    openConsoleOn(console, FileHandle{STDERR_FILENO}, localeIsUtf8());
    return;
  }
  openConsoleOn(console, kNoFile, false);
}

void openConsoleOn(Console& console, FileHandle file, bool utf8) {
  console.out = file;
  console.ownsHandle = false;
  console.terminal = isOpen(file) && ::isatty(static_cast<int>(file.value)) == 1;
  console.utf8 = utf8;
  console.used = 0;
  console.lastFlushNs = 0;
}

Status consoleWrite(Console& console, const char* bytes, std::size_t n) {
  if (!isOpen(console.out)) return kSuccess;
  const std::array<Translation, 256>& table = console.utf8 ? kUtf8Table : kByteTable;
  Status error;
  for (std::size_t i = 0; i < n; ++i) {
    if (console.used + 3 > kConsoleBufferSize) {
      error = drain(console, true);
      if (!ok(error)) return error;
      if (console.used + 3 > kConsoleBufferSize) return kSuccess;  // a break stopped the drain
    }
    const Translation& t = table[static_cast<unsigned char>(bytes[i])];
    console.buffer[console.used] = t.bytes[0];
    if (t.length > 1) {
      console.buffer[console.used + 1] = t.bytes[1];
      console.buffer[console.used + 2] = t.bytes[2];
    }
    console.used += t.length;
  }
  if (nowNs() - console.lastFlushNs >= kFlushIntervalNs) error = drain(console, true);
  return error;
}

Status flushConsole(Console& console) {
  if (!isOpen(console.out) || console.used == 0) return kSuccess;
  return drain(console, true);
}

void echoBreak(Console& console) {
  if (!isOpen(console.out)) return;
  if (console.terminal) ::tcflush(fdOf(console), TCIFLUSH);
  if (!ok(drain(console, false))) return;
  static constexpr char kEcho[] = "^C\r\n";
  std::memcpy(console.buffer, kEcho, sizeof kEcho - 1);
  console.used = sizeof kEcho - 1;
  (void)drain(console, false);
}

Status closeConsole(Console& console) {
  Status error;
  if (isOpen(console.out) && console.used > 0) error = drain(console, true);
  if (console.ownsHandle) ::close(fdOf(console));
  console.ownsHandle = false;
  return error;
}

}  // namespace kiv
