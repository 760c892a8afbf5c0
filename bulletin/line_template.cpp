/*
 * Turns a line template into the bulletin's ranked lines. The first lines of the templates are
 * read once, then each rank expands a fresh copy, edited in place from left to right. Marks kept
 * beside the text tell template characters from written ones, so that a name containing '#' is not
 * expanded again. The room for names is worked out from the template alone, and is used only for
 * warnings, not to shorten a name.
 */
#include "bulletin/line_template.h"

#include <array>
#include <cstring>

namespace kiv {

namespace {

// Beside the working line runs its origin: one mark per character, telling a
// character of the template from one that the expansion wrote. The line is
// edited in place, in the text it is returned as: a bulletin expands it for
// every rank.
constexpr char kFromTemplate = 'T';
constexpr char kWritten = 'w';
constexpr int kCarriedTail = 10;

// Positions count from 1, so position p is index p - 1 in both arrays. The marks are valid up to
// the text's length, and whatever moves characters must move their marks with them.
struct WorkingLine {
  LongText text;
  char origin[kLongTextCapacity];
};

constexpr bool isPlaceholderChar(char c) { return c == '!' || c == '@' || c == '#'; }

// Which bytes may start a step, looked up rather than compared thrice, since
// most of a line is passed over.
constexpr auto kStartsStep = [] {
  std::array<bool, 256> starts{};
  for (int b = 0; b < 256; ++b)
    starts[static_cast<std::size_t>(b)] = isPlaceholderChar(static_cast<char>(b));
  return starts;
}();

// The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative index.
bool startsStep(char c) { return kStartsStep[static_cast<unsigned char>(c)]; }

bool isPlaceholder(const WorkingLine& line, int p, char placeholder) {
  return p <= line.text.length && line.text.chars[p - 1] == placeholder &&
         line.origin[p - 1] == kFromTemplate;
}

// Drops a write outside the line instead of lengthening it: a '!' in the last position shows only
// the 4 of rank 42.
void put(WorkingLine& line, int p, char c, char origin) {
  if (p < 1 || p > line.text.length) return;
  line.text.chars[p - 1] = c;
  line.origin[p - 1] = origin;
}

// The second remainder drops the hundreds, so 100 gives 100 / 10 % 10 = 0 and then 0. The space
// after a single digit overwrites whatever followed the '!', placeholders included.
void rankStep(WorkingLine& line, int i, int rank) {
  if (rank >= 10) {
    put(line, i, static_cast<char>('0' + rank / 10 % 10), kWritten);
    put(line, i + 1, static_cast<char>('0' + rank % 10), kWritten);
  } else {
    put(line, i, static_cast<char>('0' + rank), kWritten);
    put(line, i + 1, ' ', kWritten);
  }
}

// Example: "@ABCDEFGHIJKL" with the name BOB has i = 1, carried = 10 and room = 10. A to J move to
// positions 4 to 13, BOB takes 1 to 3, and the line reads "BOBABCDEFGHIJ"; K and L are
// overwritten.
void nameStep(WorkingLine& line, int i, const ShortText<kNameCapacity>& name) {
  const int length = line.text.length;
  const int after = length - i;
  const int carried = after < kCarriedTail ? after : kCarriedTail;
  const int n = name.length;
  // Only the carried characters move, and none past the line's length: where
  // fewer than 10 follow the '@', the line's last position keeps its own
  // character.
  const int room = length - (i + n) + 1;
  // Negative or zero when the name reaches the end of the line or beyond; then nothing is carried.
  const int moved = carried < room ? carried : room;
  if (moved > 0) {
    // The tail moves before the name is written, which would overwrite it. The ranges may overlap,
    // hence memmove. The marks move too, so a carried '#' is still a placeholder when the scan
    // reaches it.
    std::memmove(line.text.chars + i + n - 1, line.text.chars + i, static_cast<std::size_t>(moved));
    std::memmove(line.origin + i + n - 1, line.origin + i, static_cast<std::size_t>(moved));
  }
  const int shown = n < length - i + 1 ? n : length - i + 1;
  if (shown > 0) {
    std::memcpy(line.text.chars + i - 1, name.chars, static_cast<std::size_t>(shown));
    std::memset(line.origin + i - 1, kWritten, static_cast<std::size_t>(shown));
  }
}

// The '#' at i gives way to the field; what passes 255 characters is cut.
void valueStep(WorkingLine& line, int i, std::int32_t value, ValueFormat format) {
  const LongText field = formatValueField(value, format);
  LongText& text = line.text;
  const int head = i - 1;
  const int rest = text.length - i;  // after the '#'
  // Example: with 250 characters, a '#' at 200 and a field of 20, the sum 269 is capped to 255.
  // The head is 199, the whole field goes in, and 36 of the 50 characters behind it are kept.
  const int total = text.length - 1 + field.length < kLongTextCapacity
                        ? text.length - 1 + field.length
                        : kLongTextCapacity;
  const int inserted = total - head < field.length ? total - head : field.length;
  const int kept = total - head - inserted < rest ? total - head - inserted : rest;
  if (kept > 0) {
    std::memmove(text.chars + head + inserted, text.chars + i, static_cast<std::size_t>(kept));
    std::memmove(line.origin + head + inserted, line.origin + i, static_cast<std::size_t>(kept));
  }
  if (inserted > 0) {
    std::memcpy(text.chars + head, field.chars, static_cast<std::size_t>(inserted));
    std::memset(line.origin + head, kWritten, static_cast<std::size_t>(inserted));
  }
  // The sum never exceeds total, which is capped at 255, so it fits the byte.
  text.length = static_cast<std::uint8_t>(head + inserted + kept);
}

bool isFiller(char c) { return c != '!' && c != '@' && c != '#' && c != '\x1b'; }

// Decides what a rank without a user gets: Absent falls back to the line template, WithoutLine
// leaves the rank out, WithLine uses the line read. A file that begins with CR counts as WithLine
// and gives a blank line.
enum class Presence { Absent, WithoutLine, WithLine };

struct TemplateLine {
  Presence presence = Presence::Absent;
  LongText line;
};

TemplateLine readTemplateFile(IoState& io, TextIn& in, const BulletinTemplates& templates,
                              std::string_view name, bool mustExist, TemplateWarnings& warnings) {
  TemplateLine t;
  if (!openTemplate(io, in, templates, name, mustExist)) return t;
  // Must be asked before the line is read: a file without a CR is at its end afterwards, and would
  // look empty.
  t.presence = atEndOfText(io, in) ? Presence::WithoutLine : Presence::WithLine;
  const std::uint64_t length = readTemplateLine(io, in, t.line);
  if (length > static_cast<std::uint64_t>(kLongTextCapacity)) noteCutLine(warnings, name, length);
  closeText(io, in);
  return t;
}

}  // namespace

LongText expandLineTemplate(const LongText& lineTemplate, int rank, const RankEntry& entry,
                            ValueFormat format) {
  WorkingLine line;
  line.text = lineTemplate;
  std::memset(line.origin, kFromTemplate, lineTemplate.length);
  // Fixed before any edit, so characters a value pushes beyond the template's length are not
  // examined: in "#!" a field of 9 moves the '!' to position 10, past the limit of 2, and it stays
  // a '!'.
  const int scanLimit = lineTemplate.length;
  for (int i = 1; i <= scanLimit; ++i) {
    // Only a placeholder can start a step: the characters up to the next one
    // are passed over at once.
    const int end = scanLimit < line.text.length ? scanLimit : line.text.length;
    while (i <= end && !startsStep(line.text.chars[i - 1])) ++i;
    if (i > end) break;
    if (isPlaceholder(line, i, '!')) rankStep(line, i, rank);
    if (isPlaceholder(line, i, '@')) nameStep(line, i, entry.name);
    // Tested after the name step on purpose of order: an empty name moves the carried characters
    // one to the left, so a '#' right behind the '@' now stands at i and is replaced in this same
    // pass.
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
    // Starts behind the '@' and its 10 carried characters. In "@ABCDEFGHIJKL" that is position 12;
    // K and L are filler, so the room is 3.
    for (int p = i + kCarriedTail + 1; p <= length && isFiller(charAt(lineTemplate, p)); ++p)
      ++filler;
    if (filler + 1 < room) room = filler + 1;
  }
  return room;
}

// The length goes on counting after the kept text is full, which is how the caller notices a cut
// line. The CR itself is not consumed; the caller closes the input next.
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
  // Taken from the line template only, since names are checked only for ranks that hold a user,
  // and those always use it.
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
