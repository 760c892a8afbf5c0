#include "run/rank_count.h"

#include "core/rank_table.h"

namespace kiv {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number the text spells, or false when it has not the required form.
bool numberOf(std::string_view s, std::int32_t& v) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i == s.size()) return false;
  const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? hexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16u : 10u) + static_cast<unsigned>(d);
    if (magnitude > limit) return false;
  }
  // Hexadecimal digits are a bit pattern, negated in two's complement after '-'.
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  v = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace

std::int32_t parseRankCount(int argumentCount, std::string_view second) {
  if (argumentCount < 2) return 10;
  std::int32_t v = 0;
  if (!numberOf(second, v)) return 0;
  return v > kTablePositions ? kTablePositions : v;
}

}  // namespace kiv
