/*
 * Writes a ranking as one JSON object, piece by piece, straight to the output without building it
 * in memory first. writeRankingJson sets the order of the members and their commas, and the
 * helpers each write one kind of value. Strings take one of two ways: the program's own ASCII
 * texts are written as they are, while users' names pass through writeBoardString, which escapes
 * and translates them.
 */
#include "bulletin/ranking_json.h"

#include <charconv>

#include "core/utf8.h"
#include "platform/code_page_437.h"

namespace kiv {

namespace {

void writeNumber(IoState& io, TextOut& out, std::int64_t n) {
  // The longest 64-bit number, -9223372036854775808, takes 20 characters, so the conversion has
  // room for every value.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  writeText(io, out, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

// A JSON string of ASCII text the program itself holds.
void writePlainString(IoState& io, TextOut& out, std::string_view text) {
  writeText(io, out, "\"");
  writeText(io, out, text);
  writeText(io, out, "\"");
}

void writeDate(IoState& io, TextOut& out, CalendarDate date) {
  char text[10];
  formatDate(date, text);
  writePlainString(io, out, std::string_view(text, sizeof text));
}

// A JSON string of code page 437 bytes.
void writeBoardString(IoState& io, TextOut& out, std::string_view bytes) {
  writeText(io, out, "\"");
  for (const char byte : bytes) {
    const unsigned char b = static_cast<unsigned char>(byte);
    if (b == '"' || b == '\\') {
      const char escaped[2] = {'\\', byte};
      writeText(io, out, std::string_view(escaped, 2));
    } else if (b < 0x20 || b == 0x7F || b == '<' || b == '>' || b == '&') {
      constexpr char kHex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0x0F]};
      writeText(io, out, std::string_view(escaped, 6));
    } else {
      char utf8[kUtf8Longest];
      // One byte may become several: 0x82, an e with an acute accent, is written as the two bytes
      // C3 A9.
      writeText(io, out, std::string_view(utf8, encodeUtf8(kCodePage437[b], utf8)));
    }
  }
  writeText(io, out, "\"");
}

// Ends with a comma, so another member must follow; the caller writes "date" next in every case.
void writePeriod(IoState& io, TextOut& out, PeriodChoice period, CalendarDate date) {
  const PeriodSpan span = periodSpan(period, date);
  writeText(io, out, "  \"period\": {\n    \"kind\": \"");
  if (period.last) writeText(io, out, "last");
  writeText(io, out, periodName(period.kind));
  writeText(io, out, "\",\n    \"name\": ");
  // The title is a temporary that lives until this statement ends, long enough for the view of it
  // to be written.
  writePlainString(io, out, view(periodTitle(period.kind, span.first)));
  writeText(io, out, ",\n    \"first\": ");
  writeDate(io, out, span.first);
  writeText(io, out, ",\n    \"last\": ");
  writeDate(io, out, span.last);
  writeText(io, out, "\n  },\n");
}

}  // namespace

void writeRankingJson(IoState& io, const RankingFacts& facts, const RankTable& table,
                      TextOut& out) {
  writeText(io, out, "{\n  \"program\": ");
  writePlainString(io, out, facts.program);
  writeText(io, out, ",\n  \"statistic\": ");
  writePlainString(io, out, facts.statistic);
  writeText(io, out, ",\n");
  if (facts.period.kind != PeriodKind::None) writePeriod(io, out, facts.period, facts.date);
  writeText(io, out, "  \"date\": ");
  writeDate(io, out, facts.date);
  writeText(io, out, ",\n  \"rankCount\": ");
  writeNumber(io, out, table.rankCount > 0 ? table.rankCount : 0);
  writeText(io, out, ",\n  \"ranks\": [");
  bool any = false;
  for (int p = 1; p <= table.rankCount; ++p) {
    const RankEntry& entry = at(table, p);
    // An empty rank is left out but still counts: with ranks 1 and 3 filled, the objects carry 1
    // and 3, not 1 and 2.
    if (!holdsUser(entry)) continue;
    // The comma goes in front of each object but the first, since whether another filled rank
    // follows is not yet known.
    writeText(io, out, any ? ",\n" : "\n");
    any = true;
    writeText(io, out, "    {\"rank\": ");
    writeNumber(io, out, p);
    writeText(io, out, ", \"name\": ");
    writeBoardString(io, out, view(entry.name));
    writeText(io, out, ", \"value\": ");
    writeNumber(io, out, entry.value);
    writeText(io, out, ", \"shown\": ");
    writePlainString(io, out, view(shownValue(entry.value, facts.format)));
    writeText(io, out, "}");
  }
  // With no rank filled the bracket closes on its own line's text, giving "ranks": [].
  writeText(io, out, any ? "\n  ]\n}\n" : "]\n}\n");
}

}  // namespace kiv
