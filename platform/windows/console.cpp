// On Windows the console is the one the process is attached to, opened as
// CONOUT$ and written as UTF-16 text, so that the glyphs of code page 437 show
// whatever code page the console is set to. Without a console (a scheduled
// task) the console's text goes to standard error as UTF-8.
#include "platform/console.h"

#include "platform/internal/console_system.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

// The UTF-16 form of the bytes written to a real console.
wchar_t wideText[kConsoleBufferSize];

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void openConsole(Console& console, bool standardErrorOpen) {
  const HANDLE h =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (isConsole(h)) {
    openConsoleOn(console, fileOf(h), false);
    console.ownsHandle = true;
    // A process has one console at most: standard error on a console is on
    // this one.
    console.sharesStandardError = standardErrorOpen && isConsole(GetStdHandle(STD_ERROR_HANDLE));
    return;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (standardErrorOpen) {
    openConsoleOn(console, fileOf(GetStdHandle(STD_ERROR_HANDLE)), true);
    return;
  }
  openNoConsole(console);
}

std::int64_t consoleClockNs() { return static_cast<std::int64_t>(GetTickCount64()) * 1'000'000; }

bool isTerminal(FileHandle file) { return isConsole(handleOf(file)); }

bool isStandardError(FileHandle file) { return handleOf(file) == GetStdHandle(STD_ERROR_HANDLE); }

// Windows' own text files end their lines in CR LF.
bool logLinesEndInLineFeed() { return false; }

// A console is given the bytes' glyphs as UTF-16 when they are written.
bool showsGlyphsItself(const Console& console) { return console.terminal; }

Status writeConsoleOnce(const Console& console, const unsigned char* bytes, std::size_t n,
                        std::size_t& written) {
  const HANDLE h = handleOf(console.out);
  const DWORD want = static_cast<DWORD>(n);
  DWORD done = 0;
  BOOL wrote;
  if (console.terminal) {
    consoleGlyphs(bytes, n, wideText);
    wrote = WriteConsoleW(h, wideText, want, &done, nullptr);
  } else {
    wrote = WriteFile(h, bytes, want, &done, nullptr);
  }
  written = done;
  return wrote ? kSuccess : lastStatus();
}

void discardTypedKeys(const Console&) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (isConsole(input)) FlushConsoleInputBuffer(input);
}

// A Windows console echoes no key while the run reads none.
bool terminalEchoedBreak(const Console&) { return false; }

}  // namespace kiv
