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

// Writing a character at a position only replaces one that is there: a
// position past the current length (or past the capacity) is left alone.
template <int C>
void putAt(ShortText<C>& t, int p, char c) {
  if (p >= 1 && p <= t.length) t.chars[p - 1] = c;
}

// The part at position p of at most c characters. A p below 1 counts as 1; a p
// past the end, or a c of 0 or less, gives empty text.
template <int C>
ShortText<C> part(const ShortText<C>& t, int p, int c) {
  ShortText<C> r;
  if (p < 1) p = 1;
  if (p > t.length || c <= 0) return r;
  const int available = t.length - p + 1;
  const int n = c < available ? c : available;
  std::memcpy(r.chars, t.chars + (p - 1), static_cast<std::size_t>(n));
  r.length = static_cast<std::uint8_t>(n);
  return r;
}

// Inserts `s` before position p. A p below 1 counts as 1, a p past the end
// appends. The result keeps its first 255 characters, then its first capacity.
template <int C>
void insert(ShortText<C>& t, std::string_view s, int p) {
  if (p < 1) p = 1;
  if (p > t.length + 1) p = t.length + 1;
  const int head = p - 1;
  int total = t.length + static_cast<int>(s.size() > 255 ? 255 : s.size());
  if (total > kLongTextCapacity) total = kLongTextCapacity;
  if (total > C) total = C;
  // Characters of the inserted text that survive the cut, then of the old tail.
  int inserted = total - head;
  if (inserted > static_cast<int>(s.size())) inserted = static_cast<int>(s.size());
  if (inserted < 0) inserted = 0;
  const int tail = total - head - inserted;
  if (tail > 0) {
    std::memmove(t.chars + head + inserted, t.chars + head, static_cast<std::size_t>(tail));
  }
  if (inserted > 0) std::memcpy(t.chars + head, s.data(), static_cast<std::size_t>(inserted));
  t.length = static_cast<std::uint8_t>(total);
}

// insert at the end, as often as a line is built.
template <int C>
void append(ShortText<C>& t, std::string_view s) {
  const std::size_t room = static_cast<std::size_t>(C - t.length);
  const std::size_t n = s.size() < room ? s.size() : room;
  if (n > 0) std::memcpy(t.chars + t.length, s.data(), n);
  t.length = static_cast<std::uint8_t>(t.length + n);
}

// Removes up to c characters from position p on; nothing happens for a c or p
// of 0 or less or a p past the end.
template <int C>
void remove(ShortText<C>& t, int p, int c) {
  if (c <= 0 || p <= 0 || p > t.length) return;
  const int available = t.length - p + 1;
  const int n = c < available ? c : available;
  const int rest = t.length - (p - 1) - n;
  if (rest > 0) {
    std::memmove(t.chars + (p - 1), t.chars + (p - 1) + n, static_cast<std::size_t>(rest));
  }
  t.length = static_cast<std::uint8_t>(t.length - n);
}

}  // namespace kiv
