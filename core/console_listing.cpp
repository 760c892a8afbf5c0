#include "core/console_listing.h"

#include <charconv>

#include "core/console_output.h"

namespace kiv {

namespace {

constexpr int kNameColumns = 25;
constexpr char kFiller = static_cast<char>(0xFA);  // a small centred dot in code page 437

void appendNumber(LongText& line, std::int32_t n, int width) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  const int length = static_cast<int>(result.ptr - digits);
  for (int i = length; i < width; ++i) append(line, " ");
  append(line, std::string_view(digits, static_cast<std::size_t>(length)));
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
  for (int i = 0; i < fill; ++i) append(line, std::string_view(&kFiller, 1));
  appendNumber(line, entry.value, 3);
  return line;
}

void listRanking(IoState& io, const RankTable& table) {
  writeConsole(io, "\r\n\r\n");
  listRankingLines(io, table);
}

void listRankingLines(IoState& io, const RankTable& table) {
  for (int p = 1; p <= table.rankCount && !io.broken; ++p) {
    const LongText line = listingLine(p, at(table, p));
    writeConsole(io, view(line));
    writeConsole(io, "\r\n");
  }
}

}  // namespace kiv
