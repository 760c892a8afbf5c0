#include "run/rank_count.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(RankCount, TenWithoutASecondArgument) {
  EXPECT_EQ(parseRankCount(0, ""), 10);
  EXPECT_EQ(parseRankCount(1, "ignored"), 10);
}

TEST(RankCount, NumberAsWrittenLimitedTo100) {
  struct Case {
    const char* text;
    int expected;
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
      {"65636", 100},
      {"40000", 100},
      {"65546", 100},
      {"2147483647", 100},
      {"65535", 100},
      {"0", 0},
      {"-0", 0},
      {"-5", -5},
      {"$FFFFFFFF", -1},
      {"-$1", -1},
      {"-2147483648", -2147483647 - 1},
      // Invalid texts give an empty run.
      {"abc", 0},
      {"12x", 0},
      {"1e3", 0},
      {"7.", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"$G", 0},
      {"+-5", 0},
      {"2147483648", 0},
      {"4294967296", 0},
      {"-2147483649", 0},
      {"$100000000", 0},
      {"7 ", 0},
      {"", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(parseRankCount(2, k.text), k.expected) << k.text;
}

TEST(RankCount, LeadingZerosDoNotCountTowardsTheLimit) {
  EXPECT_EQ(parseRankCount(2, "000000000000000000042"), 42);
  EXPECT_EQ(parseRankCount(2, "$00000000000000000FFFFFFFF"), -1);
}

}  // namespace
}  // namespace kiv
