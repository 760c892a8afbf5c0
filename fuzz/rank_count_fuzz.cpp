// The rank count against a second reading of its rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/rank_count.h"

namespace {

// Leading spaces, a sign, decimal digits or '$' and hexadecimal digits, and
// nothing else; then the number limited to 100, or 0 for any other text.
std::int32_t modelCount(const std::string& s) {
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  const bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  std::string digits = s.substr(i);
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return 0;
  digits.erase(0, digits.find_first_not_of('0') == std::string::npos
                      ? digits.size() - 1
                      : digits.find_first_not_of('0'));
  if (digits.size() > (hex ? 8u : 10u)) return 0;
  const unsigned long long magnitude = std::stoull(digits, nullptr, hex ? 16 : 10);
  std::int64_t v;
  if (hex) {
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = ~bits + 1;
    v = static_cast<std::int32_t>(bits);
  } else {
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return 0;
    v = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int32_t>(v > 100 ? 100 : v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int32_t n = kiv::parseRankCount(2, text);
  if (n > 100 || n != modelCount(text)) std::abort();
  if (kiv::parseRankCount(1, text) != 10) std::abort();
  return 0;
}
