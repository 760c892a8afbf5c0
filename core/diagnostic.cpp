#include "core/diagnostic.h"

#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace kiv {

void assign(PathText& t, std::string_view s) {
  t.length = s.size() < sizeof t.chars ? s.size() : sizeof t.chars;
  if (t.length > 0) std::memmove(t.chars, s.data(), t.length);
}

void writeDiagnostic(std::string_view program, const Diagnostic& d, std::string_view lineEndFirst) {
  char sourceLine[32] = "";
  if (d.sourceLine > 0) std::snprintf(sourceLine, sizeof sourceLine, "line %d: ", d.sourceLine);
  char fileLine[32] = "";
  if (d.line > 0) std::snprintf(fileLine, sizeof fileLine, "line %d: ", d.line);
  const bool named = d.file.length > 0;
  const std::string_view pieces[] = {
      lineEndFirst,
      program,
      ": ",
      d.source,
      d.source.empty() ? "" : ": ",
      sourceLine,
      view(d.file),
      named ? ": " : "",
      fileLine,
      view(d.reason),
      d.hint,
      d.matches.length > 0 ? ": " : "",
      view(d.matches),
      "\n",
      d.usage ? "Try '" : "",
      d.usage ? program : "",
      d.usage ? " --help'.\n" : "",
  };
  // Assembled first so that the line reaches standard error in one write.
  char line[3 * kPathCapacity];
  std::size_t n = 0;
  for (std::string_view piece : pieces) {
    const std::size_t room = sizeof line - n;
    const std::size_t take = piece.size() < room ? piece.size() : room;
    if (take > 0) std::memcpy(line + n, piece.data(), take);
    n += take;
  }
  writeStandardError(std::string_view(line, n));
}

}  // namespace kiv
