/*
 * Reads a rank count in one pass from left to right: blanks, sign and '$' first, then digits
 * gathered without a sign in 64 bits. The sign and the limits are applied at the end, and the
 * result is stored only once the whole text has been accepted.
 */
#include "run/rank_count.h"

#include "core/rank_table.h"

namespace kiv {

namespace {

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool parseRankCount(std::string_view s, std::int32_t& count) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  // Refuses text without digits, such as "", "-" or "$", which the loop below would otherwise
  // accept as 0.
  if (i == s.size()) return false;
  // A decimal magnitude stops growing past every count it could still mean;
  // a hexadecimal one must stay within 32 bits.
  constexpr std::uint64_t kDecimalCeiling = 0x100000000u;
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int d = digitValue(s[i], hex);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16u : 10u) + static_cast<unsigned>(d);
    if (hex && magnitude > 0xFFFFFFFFu) return false;
    // Later digits are still checked, so a long number ending in a letter is refused.
    if (!hex && magnitude > kDecimalCeiling) magnitude = kDecimalCeiling;
  }
  std::int64_t value;
  if (hex) {
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    // For example, "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
  } else {
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    // Keeps the cast below in range: -4294967296 would otherwise wrap to 0. The upper end needs
    // only the table's limit.
    if (value < INT32_MIN) value = INT32_MIN;
  }
  count = static_cast<std::int32_t>(value > kTablePositions ? kTablePositions : value);
  return true;
}

}  // namespace kiv
