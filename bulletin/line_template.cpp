#include "bulletin/line_template.h"

#include <array>

namespace kiv {

namespace {

// Beside the working line runs its origin: one mark per character, telling a
// character of the template from one that the expansion wrote.
constexpr char kFromTemplate = 'T';
constexpr char kWritten = 'w';
constexpr int kCarriedTail = 10;

struct WorkingLine {
  LongText text;
  LongText origin;
};

bool isPlaceholder(const WorkingLine& line, int p, char placeholder) {
  return charAt(line.text, p) == placeholder && charAt(line.origin, p) == kFromTemplate;
}

void put(WorkingLine& line, int p, char c, char origin) {
  putAt(line.text, p, c);
  putAt(line.origin, p, origin);
}

void rankStep(WorkingLine& line, int i, int rank) {
  if (rank >= 10) {
    put(line, i, static_cast<char>('0' + rank / 10 % 10), kWritten);
    put(line, i + 1, static_cast<char>('0' + rank % 10), kWritten);
  } else {
    put(line, i, static_cast<char>('0' + rank), kWritten);
    put(line, i + 1, ' ', kWritten);
  }
}

void nameStep(WorkingLine& line, int i, const ShortText<kNameCapacity>& name) {
  const LongText tail = part(line.text, i + 1, kCarriedTail);
  const LongText tailOrigin = part(line.origin, i + 1, kCarriedTail);
  const int n = name.length;
  // Only the carried characters move: where fewer than 10 follow the '@', the
  // line's last position keeps its own character.
  for (int k = 0; k < tail.length; ++k) put(line, i + n + k, tail.chars[k], tailOrigin.chars[k]);
  for (int k = 0; k < n; ++k) put(line, i + k, name.chars[k], kWritten);
}

void valueStep(WorkingLine& line, int i, std::int32_t value, ValueFormat format) {
  static constexpr std::array<char, kLongTextCapacity> kWrittenMarks = [] {
    std::array<char, kLongTextCapacity> marks{};
    marks.fill(kWritten);
    return marks;
  }();
  const LongText field = formatValueField(value, format);
  remove(line.text, i, 1);
  remove(line.origin, i, 1);
  insert(line.text, view(field), i);
  insert(line.origin, std::string_view(kWrittenMarks.data(), field.length), i);
}

}  // namespace

LongText expandLineTemplate(const LongText& lineTemplate, int rank, const RankEntry& entry,
                            ValueFormat format) {
  WorkingLine line;
  line.text = lineTemplate;
  line.origin.length = lineTemplate.length;
  for (int p = 1; p <= lineTemplate.length; ++p) line.origin.chars[p - 1] = kFromTemplate;
  const int scanLimit = lineTemplate.length;
  for (int i = 1; i <= scanLimit; ++i) {
    if (isPlaceholder(line, i, '!')) rankStep(line, i, rank);
    if (isPlaceholder(line, i, '@')) nameStep(line, i, entry.name);
    if (isPlaceholder(line, i, '#')) valueStep(line, i, entry.value, format);
  }
  return line.text;
}

void writeRankedLines(IoState& io, TextIn& scratch, std::string_view name, const RankTable& table,
                      ValueFormat format, TextOut& out) {
  LongText lineTemplate;
  openText(io, scratch, name);
  readLine(io, scratch, lineTemplate, LineEnds::CarriageReturn);
  closeText(io, scratch);
  for (int rank = 1; rank <= table.rankCount && !silenced(io); ++rank) {
    const LongText line = expandLineTemplate(lineTemplate, rank, at(table, rank), format);
    writeText(io, out, view(line));
    writeText(io, out, "\r\n");
  }
}

}  // namespace kiv
