#include "platform/process.h"

#include <cstdio>
#include <cstring>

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

Status writeStandardOutput(std::string_view text) {
  return writeAll(standardOutput(), text.data(), text.size());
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

void writeDiagnostic(std::string_view program, std::string_view file, int lineNumber,
                     std::string_view reason) {
  char number[32] = "";
  if (lineNumber > 0) std::snprintf(number, sizeof number, "line %d: ", lineNumber);
  // Assembled first so that the line reaches standard error in one write.
  char line[1024];
  std::size_t n = 0;
  for (std::string_view piece : {program, std::string_view(": "), file, std::string_view(": "),
                                 std::string_view(number), reason, std::string_view("\n")}) {
    const std::size_t room = sizeof line - n;
    const std::size_t take = piece.size() < room ? piece.size() : room;
    std::memcpy(line + n, piece.data(), take);
    n += take;
  }
  writeStandardError(std::string_view(line, n));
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
