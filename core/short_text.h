// A length-prefixed text of single-byte characters with a fixed capacity.
// Positions count from 1. No operation allocates, fails or reads past the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kiv {

// The longest text the system ever holds: a path, a template line, a working line.
inline constexpr int kLongTextCapacity = 255;

template <int Capacity>
struct ShortText {
  static_assert(Capacity >= 1 && Capacity <= kLongTextCapacity);
  static constexpr int capacity = Capacity;
  std::uint8_t length = 0;
  // Position p is chars[p - 1]; those past the length are never read, and are
  // left as they are, so that a text costs nothing where it is not used.
  char chars[static_cast<std::size_t>(Capacity)];
};

using LongText = ShortText<kLongTextCapacity>;

template <int C>
std::string_view view(const ShortText<C>& t) {
  return std::string_view(t.chars, t.length);
}

// Keeps the first `capacity` characters of `s`.
template <int C>
void assign(ShortText<C>& t, std::string_view s) {
  const std::size_t n =
      s.size() < static_cast<std::size_t>(C) ? s.size() : static_cast<std::size_t>(C);
  if (n > 0) std::memmove(t.chars, s.data(), n);
  t.length = static_cast<std::uint8_t>(n);
}

// Like assign, but reports whether the whole of `s` fitted.
template <int C>
bool assignWhole(ShortText<C>& t, std::string_view s) {
  assign(t, s);
  return s.size() <= static_cast<std::size_t>(C);
}

template <int C>
ShortText<C> makeText(std::string_view s) {
  ShortText<C> t;
  assign(t, s);
  return t;
}

// The character at position p, or 0 outside 1..length.
template <int C>
char charAt(const ShortText<C>& t, int p) {
  return (p >= 1 && p <= t.length) ? t.chars[p - 1] : '\0';
}

// Appends what fits of `s`: the result keeps its first capacity characters.
template <int C>
void append(ShortText<C>& t, std::string_view s) {
  const std::size_t room = static_cast<std::size_t>(C - t.length);
  const std::size_t n = s.size() < room ? s.size() : room;
  if (n > 0) std::memcpy(t.chars + t.length, s.data(), n);
  t.length = static_cast<std::uint8_t>(t.length + n);
}

}  // namespace kiv
