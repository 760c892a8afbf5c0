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
  // On a console the UTF-8 text shows whatever the console's code page.
  static wchar_t wide[3 * kPathCapacity];
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        wide, static_cast<int>(sizeof wide / sizeof wide[0]));
  DWORD written = 0;
  if (units > 0) WriteConsoleW(error, wide, static_cast<DWORD>(units), &written, nullptr);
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
