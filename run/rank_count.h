// The rank count N from the command line.
#pragma once

#include <cstdint>
#include <string_view>

namespace kiv {

// N without a count on the command line.
inline constexpr std::int32_t kDefaultRankCount = 10;

// A count is a number: leading blanks, an optional sign, then decimal digits
// or '$' and hexadecimal digits, and nothing after them. A decimal number is
// the number as written, of any size; a '$' number is a 32-bit pattern read
// as signed (negated in two's complement after '-'), and more than 32 bits is
// no number. The count is the number limited to the table's 100 positions; 0
// or less means an empty run. Returns false, count untouched, for any other
// text.
bool parseRankCount(std::string_view text, std::int32_t& count);

}  // namespace kiv
