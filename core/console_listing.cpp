#include "core/console_listing.h"

#include <array>
#include <charconv>

#include "core/console_output.h"

namespace kiv {

namespace {

constexpr int kNameColumns = 25;
constexpr char kFiller = static_cast<char>(0xFA);  // a small centred dot in code page 437

// A row of fillers, long enough for the shortest name.
constexpr std::array<char, kNameColumns> kFillers = [] {
  std::array<char, kNameColumns> fillers{};
  fillers.fill(kFiller);
  return fillers;
}();

// The number right-aligned in `width` columns, written in one piece.
// REQUIRES: width <= 3.
void appendNumber(LongText& line, std::int32_t n, int width) {
  char field[16] = {' ', ' ', ' '};
  const auto result = std::to_chars(field + 3, field + sizeof field, n);
  const int length = static_cast<int>(result.ptr - field) - 3;
  const int lead = length < width ? width - length : 0;
  append(line, std::string_view(field + 3 - lead, static_cast<std::size_t>(lead + length)));
}

}  // namespace

LongText listingLine(int position, const RankEntry& entry) {
  LongText line;
  append(line, "               ");
  appendNumber(line, position, 0);
  append(line, "] ");
  append(line, view(entry.name));
  // A name that fills its columns still gets one filler byte, so that its
  // value never runs into it.
  const int fill = entry.name.length < kNameColumns ? kNameColumns - entry.name.length : 1;
  append(line, std::string_view(kFillers.data(), static_cast<std::size_t>(fill)));
  appendNumber(line, entry.value, 3);
  return line;
}

void listRanking(IoState& io, const RankTable& table) {
  writeConsole(io, "\r\n\r\n");
  listRankingLines(io, table);
}

void listRankingLines(IoState& io, const RankTable& table) {
  for (int p = 1; p <= table.rankCount && !io.broken; ++p) {
    // A line and its end in one write: far shorter than a LongText.
    LongText line = listingLine(p, at(table, p));
    append(line, "\r\n");
    writeConsole(io, view(line));
  }
}

}  // namespace kiv
