/*
 * Streams a template to the output and puts a period's texts in place of its fields, however the
 * pieces are cut. Text outside braces goes straight through; from a '{' on, bytes gather in the
 * FieldCopy until matchField can decide. One FieldCopy serves all pieces of a template in order,
 * and endFieldCopy must follow the last, or an unfinished "{PER" at the end would be lost. The
 * PeriodFields it points to must outlive the copying.
 */
#include "bulletin/period_fields.h"

namespace kiv {

namespace {

// A name's index here is what matchField hands to writeField, which picks the text by it, so the
// two must keep the same order.
constexpr std::string_view kFieldNames[] = {"PERIOD", "FROM", "TO"};

enum class FieldMatch { Partial, Whole, None };

// Whether `text`, which begins with '{', is a field, the start of one, or
// neither; a whole one's name and columns (0 when not given).
FieldMatch matchField(std::string_view text, int& name, int& columns) {
  std::string_view rest = text.substr(1);
  name = -1;
  for (int n = 0; n < static_cast<int>(std::size(kFieldNames)); ++n) {
    const std::string_view field = kFieldNames[n];
    if (rest.size() < field.size()) {
      // Text that runs out inside a name is still open: "{F" may become FROM, and "{" alone
      // already matches the start of PERIOD.
      if (field.substr(0, rest.size()) == rest) return FieldMatch::Partial;
      continue;
    }
    if (rest.substr(0, field.size()) == field) {
      name = n;
      rest.remove_prefix(field.size());
      break;
    }
  }
  if (name < 0) return FieldMatch::None;
  columns = 0;
  if (rest.empty()) return FieldMatch::Partial;
  if (rest[0] == '}') return rest.size() == 1 ? FieldMatch::Whole : FieldMatch::None;
  if (rest[0] != ',') return FieldMatch::None;
  rest.remove_prefix(1);
  int digits = 0;
  while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
    columns = columns * 10 + (rest[0] - '0');
    rest.remove_prefix(1);
    // Refusing 81 or a third digit at once bounds what is held: the longest Partial text is
    // "{PERIOD,80" with 10 bytes, so the next byte still fits.
    if (++digits > 2 || columns > kFieldColumns) return FieldMatch::None;
  }
  if (rest.empty()) return FieldMatch::Partial;
  // "{TO,05}" asks for 5 columns; "{TO,}" and "{TO,0}" are no fields and stay as text.
  return rest == "}" && digits > 0 && columns >= 1 ? FieldMatch::Whole : FieldMatch::None;
}

void writeField(IoState& io, const PeriodFields& fields, int name, int columns, TextOut& out) {
  const std::string_view text = name == 0   ? view(fields.period)
                                : name == 1 ? std::string_view(fields.from, sizeof fields.from)
                                            : std::string_view(fields.to, sizeof fields.to);
  if (columns == 0) {
    writeText(io, out, text);
    return;
  }
  const std::size_t wanted = static_cast<std::size_t>(columns);
  writeText(io, out, text.substr(0, wanted));
  constexpr std::string_view kBlanks =
      "                                                                                ";
  static_assert(kBlanks.size() == kFieldColumns);
  // "January 2027" has 12 characters: {PERIOD,15} adds 3 blanks here, while {PERIOD,3} was cut to
  // "Jan" above and adds none.
  if (text.size() < wanted) writeText(io, out, kBlanks.substr(0, wanted - text.size()));
}

// Takes one byte into what is held: writes the field it completes, or, when
// the held text can be no field, its first byte, the rest looked at again.
void holdByte(IoState& io, FieldCopy& copy, char c, TextOut& out) {
  copy.held[copy.heldLength++] = c;
  while (copy.heldLength > 0) {
    int name = 0;
    int columns = 0;
    const std::string_view held(copy.held, static_cast<std::size_t>(copy.heldLength));
    const FieldMatch match = matchField(held, name, columns);
    if (match == FieldMatch::Partial) return;
    if (match == FieldMatch::Whole) {
      writeField(io, *copy.fields, name, columns, out);
      copy.heldLength = 0;
      return;
    }
    // Not a field: what follows its '{' may begin one.
    const std::size_t next = held.find('{', 1);
    const std::size_t passed = next == std::string_view::npos ? held.size() : next;
    writeText(io, out, held.substr(0, passed));
    copy.heldLength -= static_cast<int>(passed);
    // After "{PE{" the "{PE" is written and the last '{' moves to the front, where the loop
    // matches it anew.
    for (std::size_t i = 0; i < static_cast<std::size_t>(copy.heldLength); ++i) {
      copy.held[i] = copy.held[passed + i];
    }
  }
}

}  // namespace

PeriodFields periodFieldsOf(PeriodChoice choice, CalendarDate date) {
  const PeriodSpan span = periodSpan(choice, date);
  PeriodFields fields;
  fields.period = periodTitle(choice.kind, span.first);
  formatDate(span.first, fields.from);
  formatDate(span.last, fields.to);
  return fields;
}

void copyWithFields(IoState& io, FieldCopy& copy, std::string_view piece, TextOut& out) {
  if (copy.fields == nullptr) {
    writeText(io, out, piece);
    return;
  }
  while (!piece.empty()) {
    // Only with nothing held may the search jump to the next '{'; otherwise the piece's first byte
    // belongs to the text begun earlier.
    if (copy.heldLength == 0) {
      const std::size_t brace = piece.find('{');
      writeText(io, out, piece.substr(0, brace));
      if (brace == std::string_view::npos) return;
      piece.remove_prefix(brace);
    }
    holdByte(io, copy, piece[0], out);
    piece.remove_prefix(1);
  }
}

void endFieldCopy(IoState& io, FieldCopy& copy, TextOut& out) {
  writeText(io, out, std::string_view(copy.held, static_cast<std::size_t>(copy.heldLength)));
  copy.heldLength = 0;
}

}  // namespace kiv
