// The rank count against a second reading of its rules.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "run/rank_count.h"

namespace {

// Leading spaces, a sign, decimal digits or '$' and hexadecimal digits, and
// nothing else; decimal numbers of any size, '$' numbers of at most 32 bits.
// Then the number limited to 100 (and a decimal one to the 32-bit minimum).
std::optional<std::int32_t> modelCount(const std::string& s) {
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  const bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  std::string digits = s.substr(i);
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) {
    return std::nullopt;
  }
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (hex) {
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t bits = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    if (negative) bits = ~bits + 1;
    const std::int32_t v = static_cast<std::int32_t>(bits);
    return v > 100 ? 100 : v;
  }
  // Any decimal number of more than ten digits lies beyond both limits.
  if (digits.size() > 10) return negative ? INT32_MIN : 100;
  const long long magnitude = std::stoll(digits);
  const long long v = negative ? -magnitude : magnitude;
  if (v > 100) return 100;
  return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::int32_t n = 12345;
  const bool number = kiv::parseRankCount(text, n);
  const std::optional<std::int32_t> expected = modelCount(text);
  if (number != expected.has_value()) std::abort();
  if (number ? n != *expected : n != 12345) std::abort();
  return 0;
}
