// On POSIX systems the console is the controlling terminal, /dev/tty, else
// standard error, written in the translation the locale asks for.
#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/internal/console_system.h"
#include "platform/letter_case.h"
#include "platform/posix/system_error.h"

namespace kiv {

namespace {

bool containsUtf8(std::string_view value) {
  for (std::size_t i = 0; i + 3 <= value.size(); ++i) {
    if (!sameIgnoringCase(value.substr(i, 3), "UTF")) continue;
    std::size_t next = i + 3;
    if (next < value.size() && value[next] == '-') ++next;
    if (next < value.size() && value[next] == '8') return true;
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

std::int64_t consoleClockNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool isTerminal(FileHandle file) { return ::isatty(fdOf(file)) == 1; }

bool isStandardError(FileHandle file) { return file.value == STDERR_FILENO; }

// A log (cron's mail, a file, the journal) is read by tools that take LF
// alone as the line end.
bool logLinesEndInLineFeed() { return true; }

bool showsGlyphsItself(const Console&) { return false; }

Status writeConsoleOnce(const Console& console, const unsigned char* bytes, std::size_t n,
                        std::size_t& written) {
  written = 0;
  const ssize_t w = ::write(fdOf(console.out), bytes, n);
  if (w < 0) return lastStatus();
  written = static_cast<std::size_t>(w);
  return kSuccess;
}

void discardTypedKeys(const Console& console) { ::tcflush(fdOf(console.out), TCIFLUSH); }

bool terminalEchoedBreak(const Console& console) {
  struct termios t;
  return ::tcgetattr(fdOf(console.out), &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ECHOCTL);
}

}  // namespace kiv
