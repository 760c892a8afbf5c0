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

bool isPlaceholderChar(char c) { return c == '!' || c == '@' || c == '#'; }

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

bool isFiller(char c) { return c != '!' && c != '@' && c != '#' && c != '\x1b'; }

enum class Presence { Absent, WithoutLine, WithLine };

struct TemplateLine {
  Presence presence = Presence::Absent;
  LongText line;
};

TemplateLine readTemplateFile(IoState& io, TextIn& in, const BulletinTemplates& templates,
                              std::string_view name, bool mustExist, TemplateWarnings& warnings) {
  TemplateLine t;
  if (!openTemplate(io, in, templates, name, mustExist)) return t;
  t.presence = atEndOfText(io, in) ? Presence::WithoutLine : Presence::WithLine;
  const std::uint64_t length = readTemplateLine(io, in, t.line);
  if (length > static_cast<std::uint64_t>(kLongTextCapacity)) noteCutLine(warnings, name, length);
  closeText(io, in);
  return t;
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
    // Only a placeholder can start a step: the characters up to the next one
    // are passed over at once.
    const int end = scanLimit < line.text.length ? scanLimit : line.text.length;
    while (i <= end && !isPlaceholderChar(line.text.chars[i - 1])) ++i;
    if (i > end) break;
    if (isPlaceholder(line, i, '!')) rankStep(line, i, rank);
    if (isPlaceholder(line, i, '@')) nameStep(line, i, entry.name);
    if (isPlaceholder(line, i, '#')) valueStep(line, i, entry.value, format);
  }
  return line.text;
}

int nameRoom(const LongText& lineTemplate) {
  int room = kAnyNameFits;
  const int length = lineTemplate.length;
  for (int i = 1; i <= length; ++i) {
    const char c = charAt(lineTemplate, i);
    if (c == '!') {
      ++i;  // the rank takes the next position too
      continue;
    }
    if (c != '@') continue;
    int filler = 0;
    for (int p = i + kCarriedTail + 1; p <= length && isFiller(charAt(lineTemplate, p)); ++p)
      ++filler;
    if (filler + 1 < room) room = filler + 1;
  }
  return room;
}

std::uint64_t readTemplateLine(IoState& io, TextIn& in, LongText& line) {
  line.length = 0;
  std::uint64_t length = 0;
  for (std::string_view ahead = peekText(io, in); !ahead.empty(); ahead = peekText(io, in)) {
    const std::size_t end = ahead.find('\r');
    const std::string_view piece = ahead.substr(0, end);
    append(line, piece);
    length += piece.size();
    if (end != std::string_view::npos) break;
    consumeText(in, piece.size());
  }
  return length;
}

void writeRankedLines(IoState& io, TextIn& scratch, const BulletinTemplates& templates,
                      const RankTable& table, ValueFormat format, TextOut& out,
                      TemplateWarnings& warnings) {
  const TemplateLine ranked =
      readTemplateFile(io, scratch, templates, view(templates.line), true, warnings);
  (void)goOnPastFailure(io);
  const TemplateLine empty =
      templates.emptyRanksMissing
          ? TemplateLine{}
          : readTemplateFile(io, scratch, templates, view(templates.emptyRanks), false, warnings);
  const int room = nameRoom(ranked.line);
  for (int rank = 1; rank <= table.rankCount && !silenced(io); ++rank) {
    const RankEntry& entry = at(table, rank);
    const bool filled = holdsUser(entry);
    if (!filled && empty.presence == Presence::WithoutLine) continue;
    const TemplateLine& from = filled || empty.presence == Presence::Absent ? ranked : empty;
    const LongText line = expandLineTemplate(from.line, rank, entry, format);
    writeText(io, out, view(line));
    writeText(io, out, "\r\n");
    if (filled) noteNameFit(warnings, view(templates.line), rank, entry.name.length, room);
  }
}

}  // namespace kiv
