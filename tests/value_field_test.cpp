/*
 * Checks the text and padding that formatValueField gives a number in its three formats, comparing
 * whole fields so that a wrong space count fails too.
 */
#include "bulletin/value_field.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

// '.' stands for a space in the expected fields.
std::string field(std::int32_t value, ValueFormat format) {
  // Copied into a string at once, while the formatter's temporary result still exists.
  std::string s(view(formatValueField(value, format)));
  for (char& c : s) c = c == ' ' ? '.' : c;
  return s;
}

// Numbers are right-aligned to three columns or seven, then followed by two more spaces than
// digits, up to five or nine. So 42 gets four spaces after it in both formats, and 1000 gets five
// or six.
TEST(ValueField, NarrowAndWide) {
  struct Case {
    std::int32_t value;
    const char* narrow;
    const char* wide;
  } cases[] = {
      {0, "..0...", "......0..."},
      {7, "..7...", "......7..."},
      {42, ".42....", ".....42...."},
      {999, "999.....", "....999....."},
      {1000, "1000.....", "...1000......"},
      {32767, "32767.....", "..32767......."},
      {123456, "123456.....", ".123456........"},
      {9999999, "9999999.....", "9999999........."},
      // Every digit is written, however long the number.
      {12345678, "12345678.....", "12345678........."},
      {2147483647, "2147483647.....", "2147483647........."},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(field(k.value, ValueFormat::Narrow), k.narrow) << k.value;
    EXPECT_EQ(field(k.value, ValueFormat::Wide), k.wide) << k.value;
  }
}

// From 1000 on, thousands are truncated, not rounded: 1999 / 1000 gives " 1k".
TEST(ValueField, ThreeDigit) {
  struct Case {
    std::int32_t value;
    const char* expected;
  } cases[] = {
      {0, "..0"},     {5, "..5"},     {10, ".10"},    {42, ".42"},   {100, "100"},
      {105, "105"},   {999, "999"},   {1000, ".1k"},  {1999, ".1k"}, {9999, ".9k"},
      {10000, "10k"}, {32767, "32k"}, {65535, "65k"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(field(k.value, ValueFormat::ThreeDigit), k.expected) << k.value;
}

}  // namespace
}  // namespace kiv
