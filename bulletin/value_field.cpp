/*
 * Turns a 32-bit value into the text a bulletin shows, in one of three layouts. formatValueField
 * chooses the layout, and shownValue trims that same text, so the two forms of a value agree.
 */
#include "bulletin/value_field.h"

#include <charconv>

namespace kiv {

namespace {

LongText alignedField(std::int32_t value, int alignmentWidth, int spaceCount) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const int length = static_cast<int>(result.ptr - digits);
  // Narrow with 42: one space, "42", then 4 spaces. With 12345 there is no lead and all 5 spaces
  // follow, so long values widen the field and lose no digit.
  const int lead = length < alignmentWidth ? alignmentWidth - length : 0;
  LongText field;
  // Must be at least as long as the largest `spaceCount`, now 9, because substr would quietly give
  // fewer.
  static constexpr std::string_view kSpaces = "          ";
  append(field, kSpaces.substr(0, static_cast<std::size_t>(lead)));
  append(field, std::string_view(digits, static_cast<std::size_t>(length)));
  append(field, kSpaces.substr(0, static_cast<std::size_t>(spaceCount - lead)));
  return field;
}

// Three right-aligned characters with leading zeros blanked; the units digit
// always shows.
LongText threeColumns(std::int32_t value, char suffix) {
  LongText field;
  char c[3];
  const int hundreds = value / 100;
  const int tens = value / 10 % 10;
  c[0] = hundreds == 0 ? ' ' : static_cast<char>('0' + hundreds);
  c[1] = (hundreds == 0 && tens == 0) ? ' ' : static_cast<char>('0' + tens);
  c[2] = static_cast<char>('0' + value % 10);
  if (suffix != '\0') {
    c[0] = c[1];
    c[1] = c[2];
    c[2] = suffix;
  }
  assign(field, std::string_view(c, 3));
  return field;
}

}  // namespace

LongText formatValueField(std::int32_t value, ValueFormat format) {
  switch (format) {
    case ValueFormat::Narrow:
      return alignedField(value, 3, 5);
    case ValueFormat::Wide:
      return alignedField(value, 7, 9);
    case ValueFormat::ThreeDigit:
      break;
  }
  // No count of calls reaches these, but the field keeps its three columns.
  if (value < 0 || value >= 100'000) return makeText<kLongTextCapacity>("***");
  // The division drops the rest and does not round: 1999 shows as " 1k", and 99999 as "99k".
  if (value >= 1000) return threeColumns(value / 1000, 'k');
  return threeColumns(value, '\0');
}

ShortText<kShownValueCapacity> shownValue(std::int32_t value, ValueFormat format) {
  const LongText field = formatValueField(value, format);
  std::string_view shown = view(field);
  while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  // The longest text, "-2147483648", fills the 11 characters exactly.
  return makeText<kShownValueCapacity>(shown);
}

}  // namespace kiv
