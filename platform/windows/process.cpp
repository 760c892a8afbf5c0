#include "platform/process.h"

#include "platform/files.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

bool present(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

// A handle Windows did not give the process stays absent: no file the run
// opens can take its place, so nothing needs to hold it.
StandardStreams claimStandardStreams() {
  return StandardStreams{present(STD_OUTPUT_HANDLE), present(STD_ERROR_HANDLE)};
}

void writeStandardError(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  if (!GetConsoleMode(error, &mode)) {
    (void)writeAll(fileOf(error), text.data(), text.size());
    return;
  }
  // On a console the UTF-8 text shows whatever the console's code page. A
  // text longer than the buffer goes in parts, each cut where a character
  // begins, so that nothing of it is lost.
  static wchar_t wide[3 * kPathCapacity];
  constexpr std::size_t kPart = sizeof wide / sizeof wide[0];
  while (!text.empty()) {
    std::size_t n = text.size() < kPart ? text.size() : kPart;
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = text.size() < kPart ? text.size() : kPart;
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(n), wide,
                                          static_cast<int>(kPart));
    DWORD written = 0;
    if (units > 0) WriteConsoleW(error, wide, static_cast<DWORD>(units), &written, nullptr);
    text.remove_prefix(n);
  }
}

// A directory beyond the old length limit cannot be made current: Windows
// keeps the current directory in a name of at most MAX_PATH units.
Status changeDirectory(std::string_view path) {
  if (path.size() >= kPathCapacity) return statusOf(ERROR_FILENAME_EXCED_RANGE);
  static WideName name;
  const Status status = wideName(path, name);
  if (!ok(status)) return status;
  return SetCurrentDirectoryW(name.chars) ? kSuccess : lastStatus();
}

}  // namespace kiv
