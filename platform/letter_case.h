// Case as the board's DOS-era files know it: only the letters A to Z have one.
// The names of its files, of the programs and of its users compare with those
// letters taken regardless of case and every other byte, the accented letters
// of code page 437 too, exactly.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv {

constexpr char upperLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperLetter(a[i]) != upperLetter(b[i])) return false;
  }
  return true;
}

}  // namespace kiv
