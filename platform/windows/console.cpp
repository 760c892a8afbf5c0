// On Windows the console is the one the process is attached to, opened as
// CONOUT$ and written as UTF-16 text, so that the glyphs of code page 437 show
// whatever code page the console is set to. Without a console (a scheduled
// task) the console's text goes to standard error as UTF-8.
#include "platform/console.h"

#include <array>
#include <cstring>

#include "platform/break_signal.h"
#include "platform/internal/console_bytes.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

// Queued output older than this is written at the next console write.
constexpr ULONGLONG kFlushIntervalMs = 50;

// The UTF-16 form of the queued bytes of a real console.
wchar_t wideText[kConsoleBufferSize];

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

std::int64_t nowNs() { return static_cast<std::int64_t>(GetTickCount64()) * 1'000'000; }

// Writes the queued bytes; stops early, keeping the rest, when a break
// cancels a blocked write.
Status drain(Console& console, bool stopOnBreak) {
  const HANDLE h = handleOf(console.out);
  if (console.terminal) consoleGlyphs(console.buffer, console.used, wideText);
  std::size_t done = 0;
  Status error;
  while (done < console.used) {
    const DWORD want = static_cast<DWORD>(console.used - done);
    DWORD written = 0;
    const BOOL wrote = console.terminal
                           ? WriteConsoleW(h, wideText + done, want, &written, nullptr)
                           : WriteFile(h, console.buffer + done, want, &written, nullptr);
    if (!wrote) {
      const DWORD e = GetLastError();
      if (e == ERROR_OPERATION_ABORTED) {
        if (stopOnBreak && breakRaised()) break;
        continue;
      }
      error = statusOf(e);
      done = console.used;  // the queued bytes are lost with the failed write
      break;
    }
    done += written;
  }
  std::memmove(console.buffer, console.buffer + done, console.used - done);
  console.used -= done;
  console.lastFlushNs = nowNs();
  return error;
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

void openConsoleOn(Console& console, FileHandle file, bool utf8) {
  console.out = file;
  console.ownsHandle = false;
  console.terminal = isOpen(file) && isConsole(handleOf(file));
  console.utf8 = utf8;
  console.sharesStandardError = isOpen(file) && handleOf(file) == GetStdHandle(STD_ERROR_HANDLE);
  console.lineOpen = false;
  console.used = 0;
  console.lastFlushNs = 0;
}

void openNoConsole(Console& console) { openConsoleOn(console, kNoFile, false); }

Status consoleWrite(Console& console, const char* bytes, std::size_t n) {
  if (!isOpen(console.out)) return kSuccess;
  Status error;
  for (std::size_t i = 0; i < n; ++i) {
    if (console.used + 3 > kConsoleBufferSize) {
      error = drain(console, true);
      if (!ok(error)) return error;
      if (console.used + 3 > kConsoleBufferSize) return kSuccess;  // a break stopped the drain
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (console.terminal) {
      // Kept as they are; their glyphs are found when they are written.
      console.buffer[console.used++] = b;
      continue;
    }
    const Translation t = console.utf8 ? kConsoleUtf8[b] : kConsoleAscii[b];
    std::memcpy(console.buffer + console.used, t.bytes, t.length);
    console.used += t.length;
  }
  if (n > 0) console.lineOpen = bytes[n - 1] != '\n';
  if (nowNs() - console.lastFlushNs >= static_cast<std::int64_t>(kFlushIntervalMs) * 1'000'000) {
    error = drain(console, true);
  }
  return error;
}

Status flushConsole(Console& console) {
  if (!isOpen(console.out) || console.used == 0) return kSuccess;
  return drain(console, true);
}

void echoBreak(Console& console) {
  if (!isOpen(console.out)) return;
  if (console.terminal) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (isConsole(input)) FlushConsoleInputBuffer(input);
  }
  if (!ok(drain(console, false))) return;
  // A Windows console echoes no key while the run reads none.
  static constexpr char kEcho[] = "^C\r\n";
  std::memcpy(console.buffer, kEcho, sizeof kEcho - 1);
  console.used = sizeof kEcho - 1;
  console.lineOpen = false;
  (void)drain(console, false);
}

Status closeConsole(Console& console) {
  Status error;
  if (isOpen(console.out) && console.used > 0) error = drain(console, true);
  if (console.ownsHandle) CloseHandle(handleOf(console.out));
  console.ownsHandle = false;
  return error;
}

bool lineEndBeforeDiagnostic(const Console& console) {
  return console.sharesStandardError && console.lineOpen;
}

}  // namespace kiv
