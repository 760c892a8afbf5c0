/*
 * Builds "program: file: line N: reason" in a fixed buffer and hands it to writeStandardError in
 * one call, leaving out the line part when lineNumber is not positive.
 */
#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace kiv {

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
    // A piece is cut to the room left, so the copy stays within the 1024 bytes.
    const std::size_t take = piece.size() < room ? piece.size() : room;
    std::memcpy(line + n, piece.data(), take);
    n += take;
  }
  writeStandardError(std::string_view(line, n));
}

}  // namespace kiv
