// The value field: the text that takes the place of a '#' in a bulletin line.
#pragma once

#include <cstdint>

#include "core/short_text.h"

namespace kiv {

enum class ValueFormat {
  Narrow,      // right-aligned in 3 columns, always followed by 5 spaces in all
  Wide,        // right-aligned in 7 columns, always followed by 9 spaces in all
  ThreeDigit,  // exactly 3 characters
};

// Narrow and Wide: P spaces, the decimal text (every digit), then (count - P)
// spaces, where P pads the text to the alignment width. ThreeDigit: the value
// right-aligned in 3 characters with leading zeros blanked; 1000 and above
// show thousands with a 'k' (" 1k" to "65k").
LongText formatValueField(std::int32_t value, ValueFormat format);

// The longest value a bulletin shows without its blanks: a 32-bit number.
inline constexpr int kShownValueCapacity = 11;
// The value as the bulletin shows it, without the field's blanks: "1234",
// " 1k" as "1k"; for a web page's table and the ranking's data.
ShortText<kShownValueCapacity> shownValue(std::int32_t value, ValueFormat format);

}  // namespace kiv
