// Within the platform: what a console byte becomes on the operator's screen,
// the same on every system: code page 437 text in which CR, LF, backspace and
// bell act as controls and every other byte is a character.
#pragma once

#include <array>
#include <cstddef>

#include "platform/code_page_437.h"

namespace kiv {

constexpr bool isConsoleControl(unsigned char b) {
  return b == 0x0D || b == 0x0A || b == 0x08 || b == 0x07;
}

// One byte's console form, at most three bytes of UTF-8.
struct Translation {
  unsigned char length;
  unsigned char bytes[3];
};

constexpr Translation utf8Form(unsigned char b) {
  if (isConsoleControl(b)) return {1, {b, 0, 0}};
  const char16_t c = kCodePage437[b];
  if (c < 0x80) return {1, {static_cast<unsigned char>(c), 0, 0}};
  if (c < 0x800) {
    return {2,
            {static_cast<unsigned char>(0xC0 | (c >> 6)),
             static_cast<unsigned char>(0x80 | (c & 0x3F)), 0}};
  }
  return {3,
          {static_cast<unsigned char>(0xE0 | (c >> 12)),
           static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<unsigned char>(0x80 | (c & 0x3F))}};
}

// Where no glyph can be shown, only printable ASCII and the four controls
// pass, and the upper half becomes ASCII look-alikes: a byte of the upper half
// could be a terminal control, or a character of some other set, and a log
// stays ASCII. The rest is '?'.
constexpr Translation asciiForm(unsigned char b) {
  if (isConsoleControl(b) || (b >= 0x20 && b <= 0x7E)) return {1, {b, 0, 0}};
  if (b >= 0x80) return {1, {static_cast<unsigned char>(kCodePage437Ascii[b - 0x80]), 0, 0}};
  return {1, {static_cast<unsigned char>('?'), 0, 0}};
}

// For a system that is handed the board's bytes and shows their glyphs
// itself.
constexpr Translation asGiven(unsigned char b) { return {1, {b, 0, 0}}; }

template <Translation (*Form)(unsigned char)>
constexpr std::array<Translation, 256> makeConsoleTable() {
  std::array<Translation, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[static_cast<std::size_t>(b)] = Form(static_cast<unsigned char>(b));
  }
  return t;
}

inline constexpr std::array<Translation, 256> kConsoleUtf8 = makeConsoleTable<utf8Form>();
inline constexpr std::array<Translation, 256> kConsoleAscii = makeConsoleTable<asciiForm>();
inline constexpr std::array<Translation, 256> kConsoleAsGiven = makeConsoleTable<asGiven>();

}  // namespace kiv
