#include "platform/process.h"

#include <unistd.h>

#include <cstring>

#include "platform/files.h"

namespace kiv {

void writeDiagnostic(std::string_view program, std::string_view file, std::string_view reason) {
  // Assembled first so that the line reaches standard error in one write.
  char line[1024];
  std::size_t n = 0;
  for (std::string_view piece : {program, std::string_view(": "), file, std::string_view(": "),
                                 reason, std::string_view("\n")}) {
    const std::size_t room = sizeof line - n;
    const std::size_t take = piece.size() < room ? piece.size() : room;
    std::memcpy(line + n, piece.data(), take);
    n += take;
  }
  (void)writeAll(2, line, n);
}

}  // namespace kiv
