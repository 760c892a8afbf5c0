/*
 * Checks the bounded text type at its edges: assignment, cutting out a part, insertion, removal
 * and writes of one character. Positions count from 1, text that outgrows the capacity loses its
 * tail, and the tables pair arguments inside and outside the text with the result due.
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
  // The false result tells of the cut; the first 5 of the 8 characters are stored all the same.
  EXPECT_FALSE(assignWhole(t, "abcdefgh"));
  EXPECT_EQ(view(t), "abcde");
  assign(t, "");
  EXPECT_EQ(t.length, 0);
}

// A start below 1 counts as 1 and takes nothing off the count: p=-7, c=2 still gives HE.
TEST(ShortText, Part) {
  const auto t = makeText<20>("HELLO");
  struct Case {
    int p, c;
    const char* expected;
  } cases[] = {
      {1, 5, "HELLO"}, {2, 3, "ELL"}, {0, 2, "HE"}, {-7, 2, "HE"}, {4, 10, "LO"},
      {5, 1, "O"},     {6, 1, ""},    {2, 0, ""},   {2, -1, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(view(part(t, k.p, k.c)), k.expected) << "p=" << k.p << " c=" << k.c;
  }
}

TEST(ShortText, Insert) {
  struct Case {
    const char* text;
    const char* inserted;
    int p;
    const char* expected;
  } cases[] = {
      {"ABCD", "xy", 1, "xyABCD"},        {"ABCD", "xy", 0, "xyABCD"},
      {"ABCD", "xy", 3, "ABxyCD"},        {"ABCD", "xy", 5, "ABCDxy"},
      {"ABCD", "xy", 99, "ABCDxy"},       {"ABCDEFGH", "xyz", 3, "ABxyzCDE"},
      {"ABCDEFGH", "xyz", 8, "ABCDEFGx"}, {"", "abcdefghij", 1, "abcdefgh"},
  };
  for (const Case& k : cases) {
    auto t = makeText<8>(k.text);
    insert(t, k.inserted, k.p);
    EXPECT_EQ(view(t), k.expected) << k.text << " + " << k.inserted << " at " << k.p;
  }
}

TEST(ShortText, InsertNeverGrowsPast255) {
  LongText t;
  assign(t, std::string(250, 'a'));
  insert(t, "0123456789", 3);
  ASSERT_EQ(t.length, 255);
  // 2 a's, 10 digits and 243 a's make 255; the last 5 of the 250 a's fall off.
  EXPECT_EQ(view(t).substr(0, 14), "aa0123456789aa");
  EXPECT_EQ(view(t).substr(12), std::string(243, 'a'));
}

// Unlike part, remove leaves the text alone when the start is below 1.
TEST(ShortText, Remove) {
  struct Case {
    int p, c;
    const char* expected;
  } cases[] = {
      {1, 1, "BCDE"},  {2, 2, "ADE"},    {4, 10, "ABC"},  {5, 1, "ABCD"},   {6, 1, "ABCDE"},
      {0, 1, "ABCDE"}, {-1, 1, "ABCDE"}, {2, 0, "ABCDE"}, {2, -3, "ABCDE"},
  };
  for (const Case& k : cases) {
    auto t = makeText<10>("ABCDE");
    remove(t, k.p, k.c);
    EXPECT_EQ(view(t), k.expected) << "p=" << k.p << " c=" << k.c;
  }
}

TEST(ShortText, WritingAtAPositionOnlyReplaces) {
  auto t = makeText<10>("abc");
  putAt(t, 2, 'X');
  // The length stays 3, so positions 4 and 0 lie outside the text and change nothing.
  putAt(t, 4, 'Y');
  putAt(t, 0, 'Z');
  EXPECT_EQ(view(t), "aXc");
  EXPECT_EQ(charAt(t, 3), 'c');
  EXPECT_EQ(charAt(t, 4), '\0');
}

}  // namespace
}  // namespace kiv
