// UTF-8, the encoding of the web page, the plain text for mail and chat, and
// the ranking's data.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv {

// The longest form of a character.
inline constexpr std::size_t kUtf8Longest = 4;

// Writes the character (at most U+10FFFF) into `bytes`; gives its length.
std::size_t encodeUtf8(char32_t c, char (&bytes)[kUtf8Longest]);

// The length of the well-formed UTF-8 character at the start of `s` (no
// overlong form, no surrogate, nothing past U+10FFFF), and the character;
// 0 when there is none.
std::size_t readUtf8(std::string_view s, char32_t& c);

}  // namespace kiv
