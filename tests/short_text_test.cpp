/*
 * Checks that text of fixed capacity keeps the front of what it is given and drops the rest, and
 * that its characters are counted from 1.
 */
#include "core/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

TEST(ShortText, AssignKeepsTheFirstCapacityCharacters) {
  ShortText<5> t;
  EXPECT_TRUE(assignWhole(t, "abcde"));
  EXPECT_EQ(view(t), "abcde");
  EXPECT_FALSE(assignWhole(t, "abcdefgh"));
  EXPECT_EQ(view(t), "abcde");
  assign(t, "");
  EXPECT_EQ(t.length, 0);
}

TEST(ShortText, AppendKeepsWhatFits) {
  // "ABCDEFG" fills 7 of 8 places, so only the x of "xyz" still fits; a full text stays as it was.
  struct Case {
    const char* text;
    const char* appended;
    const char* expected;
  } cases[] = {
      {"ABCD", "xy", "ABCDxy"},        {"ABCD", "", "ABCD"},
      {"ABCDEFGH", "xyz", "ABCDEFGH"}, {"ABCDEFG", "xyz", "ABCDEFGx"},
      {"", "abcdefghij", "abcdefgh"},
  };
  for (const Case& k : cases) {
    auto t = makeText<8>(k.text);
    append(t, k.appended);
    EXPECT_EQ(view(t), k.expected) << k.text << " + " << k.appended;
  }
}

TEST(ShortText, AppendNeverGrowsPast255) {
  LongText t;
  assign(t, std::string(250, 'a'));
  // 250 + 10 would make 260: five digits fit. A length that wrapped at 256 would read 4.
  append(t, "0123456789");
  ASSERT_EQ(t.length, 255);
  EXPECT_EQ(view(t), std::string(250, 'a') + "01234");
}

TEST(ShortText, ACharacterOutsideTheTextIsZero) {
  const auto t = makeText<10>("abc");
  EXPECT_EQ(charAt(t, 1), 'a');
  EXPECT_EQ(charAt(t, 3), 'c');
  EXPECT_EQ(charAt(t, 4), '\0');
  EXPECT_EQ(charAt(t, 0), '\0');
}

}  // namespace
}  // namespace kiv
