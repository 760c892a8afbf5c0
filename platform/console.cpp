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

// The glyph of every code page 437 byte as a Unicode code point.
constexpr std::array<char16_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

// One byte's console form, at most three bytes of UTF-8.
struct Translation {
  unsigned char length;
  unsigned char bytes[3];
};

constexpr Translation utf8Form(unsigned char b) {
  if (isControl(b)) return {1, {b, 0, 0}};
  const char16_t c = kGlyphs[b];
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
int drain(Console& console, bool stopOnBreak) {
  std::size_t done = 0;
  int error = 0;
  while (done < console.used) {
    const ssize_t w = ::write(console.fd, console.buffer + done, console.used - done);
    if (w < 0) {
      if (errno == EINTR) {
        if (stopOnBreak && breakRaised()) break;
        continue;
      }
      error = errno;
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
    openConsoleOn(console, tty, localeIsUtf8());
    console.ownsFd = true;
    return;
  }
  if (standardErrorOpen) {
    openConsoleOn(console, 2, localeIsUtf8());
    return;
  }
  openConsoleOn(console, -1, false);
}

void openConsoleOn(Console& console, int fd, bool utf8) {
  console.fd = fd;
  console.ownsFd = false;
  console.terminal = fd >= 0 && ::isatty(fd) == 1;
  console.utf8 = utf8;
  console.used = 0;
  console.lastFlushNs = 0;
}

int consoleWrite(Console& console, const char* bytes, std::size_t n) {
  if (console.fd < 0) return 0;
  const std::array<Translation, 256>& table = console.utf8 ? kUtf8Table : kByteTable;
  int error = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (console.used + 3 > kConsoleBufferSize) {
      error = drain(console, true);
      if (error != 0) return error;
      if (console.used + 3 > kConsoleBufferSize) return 0;  // a break stopped the drain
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

int flushConsole(Console& console) {
  if (console.fd < 0 || console.used == 0) return 0;
  return drain(console, true);
}

void echoBreak(Console& console) {
  releaseBreakHandler();
  if (console.fd < 0) return;
  if (console.terminal) ::tcflush(console.fd, TCIFLUSH);
  if (drain(console, false) != 0) return;
  static constexpr char kEcho[] = "^C\r\n";
  std::memcpy(console.buffer, kEcho, sizeof kEcho - 1);
  console.used = sizeof kEcho - 1;
  (void)drain(console, false);
}

int closeConsole(Console& console) {
  int error = 0;
  if (console.fd >= 0 && console.used > 0) error = drain(console, true);
  if (console.ownsFd) ::close(console.fd);
  console.ownsFd = false;
  return error;
}

}  // namespace kiv
