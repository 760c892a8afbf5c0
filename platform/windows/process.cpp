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
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
    // On a console the UTF-8 line shows whatever the console's code page.
    static wchar_t wide[1024];
    const int units = MultiByteToWideChar(CP_UTF8, 0, line, static_cast<int>(n), wide, 1024);
    DWORD written = 0;
    if (units > 0) WriteConsoleW(error, wide, static_cast<DWORD>(units), &written, nullptr);
    return;
  }
  (void)writeAll(fileOf(error), line, n);
}

void writeStandardOutput(std::string_view text) {
  (void)writeAll(standardOutput(), text.data(), text.size());
}

}  // namespace kiv
