/*
 * Checks how a rank count is read from text: decimal or $ hexadecimal, held to 100 at the top but
 * to INT32_MIN at the bottom. Both tests go through countOf, which turns a refusal into nullopt.
 */
#include "run/rank_count.h"

#include <gtest/gtest.h>

#include <optional>

namespace kiv {
namespace {

std::optional<std::int32_t> countOf(const char* text) {
  // 12345 is above the limit of 100, so no accepted text leaves it here.
  std::int32_t n = 12345;
  if (!parseRankCount(text, n)) {
    EXPECT_EQ(n, 12345) << text;  // untouched
    return std::nullopt;
  }
  return n;
}

TEST(RankCount, NumbersAsWrittenLimitedTo100) {
  struct Case {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"0007", 7},
      {"  7", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"$001F", 31},
      {"$64", 100},
      {"100", 100},
      {"101", 100},
      {"40000", 100},
      {"2147483647", 100},
      {"2147483648", 100},
      {"4294967296", 100},
      {"99999999999999999999", 100},
      {"000000000000000000042", 42},
      {"0", 0},
      {"-0", 0},
      {"-5", -5},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$00000000000000000FFFFFFFF", -1},
      {"-$1", -1},
      {"$80000000", INT32_MIN},
  };
  // Decimals too large are clamped, but $FFFFFFFF is taken as 32 bits and gives -1.
  for (const Case& k : cases) EXPECT_EQ(countOf(k.text), k.expected) << k.text;
}

TEST(RankCount, TextThatIsNoNumber) {
  // Nine significant hexadecimal digits are refused, not clamped.
  for (const char* text : {"abc", "12x", "1e3", "7.", "+", "-", "$", "$G", "+-5", "", "   ", "7 ",
                           " -$", "$100000000", "0x10", "\t7"}) {
    EXPECT_EQ(countOf(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace kiv
