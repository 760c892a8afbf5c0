// The rank count N from the command line.
#pragma once

#include <cstdint>
#include <string_view>

namespace kiv {

// N is 10 without a second argument. Otherwise the argument is a signed 32-bit
// number: leading spaces, an optional sign, then decimal digits or '$' and
// hexadecimal digits, and nothing after them; any other text gives 0. A count
// above the table's 100 positions gives 100; 0 or less means an empty run.
std::int32_t parseRankCount(int argumentCount, std::string_view second);

}  // namespace kiv
