/*
 * Builds the texts of failures and sends each report to standard error in a single write.
 * formatReason and formatText make bounded texts from printf patterns; writeDiagnostic lays out
 * the parts of a Diagnostic in a fixed order, with escapeName applied to those that may hold a
 * user's bytes.
 */
#include "core/diagnostic.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace kiv {

void assign(PathText& t, std::string_view s) {
  t.length = s.size() < sizeof t.chars ? s.size() : sizeof t.chars;
  // The source may overlap the target, which memmove allows; an empty view may have a null
  // pointer, so nothing is copied then.
  if (t.length > 0) std::memmove(t.chars, s.data(), t.length);
}

namespace {

std::size_t formatList(char* out, std::size_t capacity, const char* pattern, std::va_list args) {
  if (capacity == 0) return 0;
  const int n = std::vsnprintf(out, capacity, pattern, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the whole text would have had: 12 characters into a capacity of 8
  // give 12, but only 7 are held before the NUL.
  return static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
}

}  // namespace

std::size_t formatText(char* out, std::size_t capacity, const char* pattern, ...) {
  std::va_list args;
  va_start(args, pattern);
  const std::size_t n = formatList(out, capacity, pattern, args);
  va_end(args);
  return n;
}

LongText formatReason(const char* pattern, ...) {
  LongText reason;
  // The extra byte takes the NUL, so a reason can use its full capacity.
  char text[kLongTextCapacity + 1];
  std::va_list args;
  va_start(args, pattern);
  assign(reason, std::string_view(text, formatList(text, sizeof text, pattern, args)));
  va_end(args);
  return reason;
}

std::size_t escapeName(std::string_view name, char* out, std::size_t capacity) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t n = 0;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    char form[kEscapedByteSize] = {c};
    std::size_t size = 1;
    // The backslash is escaped as well; otherwise a name with a real backslash and 'n' would read
    // like one with a line feed.
    if (b == '\\' || b == '\n' || b == '\t' || b == 0x1B) {
      form[0] = '\\';
      form[1] = b == '\n' ? 'n' : b == '\t' ? 't' : b == 0x1B ? 'e' : '\\';
      size = 2;
    } else if (b < 0x20 || b == 0x7F) {
      form[0] = '\\';
      form[1] = 'x';
      form[2] = kHex[b >> 4];
      form[3] = kHex[b & 0x0F];
      size = 4;
    }
    // Stops at the first form that does not fit whole, so the result is a clean beginning of the
    // name with no later byte skipped to.
    if (n + size > capacity) break;
    std::memcpy(out + n, form, size);
    n += size;
  }
  return n;
}

void writeDiagnostic(std::string_view program, const Diagnostic& d, std::string_view lineEndFirst) {
  char sourceLine[32] = "";
  if (d.sourceLine > 0) formatText(sourceLine, sizeof sourceLine, "line %d: ", d.sourceLine);
  char fileLine[32] = "";
  if (d.line > 0) formatText(fileLine, sizeof fileLine, "line %d: ", d.line);
  const bool named = d.file.length > 0;
  struct Piece {
    std::string_view text;
    bool escaped;  // a name, or a reason that may quote one
  };
  // A part that is absent becomes an empty piece, and its separator with it, so one table serves
  // every shape of report. The hint is not escaped and so must be the program's own text.
  const Piece pieces[] = {
      {lineEndFirst, false},
      {program, false},
      {": ", false},
      {d.source, true},
      {d.source.empty() ? "" : ": ", false},
      {sourceLine, false},
      {view(d.file), true},
      {named ? ": " : "", false},
      {fileLine, false},
      {view(d.reason), true},
      {d.hint, false},
      {d.matches.length > 0 ? ": " : "", false},
      {view(d.matches), true},
      {"\n", false},
      {d.usage ? "Try '" : "", false},
      {d.usage ? program : "", false},
      {d.usage ? " --help'.\n" : "", false},
  };
  // Assembled first so that the line reaches standard error in one write:
  // room for the file, the matches and the reason at their longest when
  // escaped, and for the system's own short texts around them.
  static char line[kEscapedByteSize * (2 * kPathCapacity + kLongTextCapacity) + 1024];
  std::size_t n = 0;
  for (const Piece& piece : pieces) {
    const std::size_t room = sizeof line - n;
    if (piece.escaped) {
      n += escapeName(piece.text, line + n, room);
      continue;
    }
    // Cutting each piece to the room left keeps `n` within the buffer.
    const std::size_t take = piece.text.size() < room ? piece.text.size() : room;
    if (take > 0) std::memcpy(line + n, piece.text.data(), take);
    n += take;
  }
  writeStandardError(std::string_view(line, n));
}

}  // namespace kiv
