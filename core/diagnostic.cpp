#include "core/diagnostic.h"

#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace kiv {

void writeFailureDiagnostic(std::string_view program, const IoState& io) {
  const IoFailure& f = io.first;
  char number[32] = "";
  if (f.line > 0) std::snprintf(number, sizeof number, "line %d: ", f.line);
  const bool several =
      f.failure.reason == Reason::System && failedWith(f.failure.status, Fault::Ambiguous);
  const std::string_view pieces[] = {
      lineEndBeforeDiagnostic(io.console) ? "\r\n" : "",
      program,
      ": ",
      view(f.file),
      ": ",
      number,
      describeFailure(f.failure),
      describeHint(f.hint),
      several && f.matches.length > 0 ? ": " : "",
      several ? view(f.matches) : "",
      "\n",
  };
  // Assembled first so that the line reaches standard error in one write.
  char line[3 * kPathCapacity];
  std::size_t n = 0;
  for (std::string_view piece : pieces) {
    const std::size_t room = sizeof line - n;
    const std::size_t take = piece.size() < room ? piece.size() : room;
    std::memcpy(line + n, piece.data(), take);
    n += take;
  }
  writeStandardError(std::string_view(line, n));
}

}  // namespace kiv
