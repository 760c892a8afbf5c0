// A bulletin as plain text, for a board's message bases, mail and chat: the
// terminal's grid (render/terminal.h) as its text, one line to a row, with
// no colour and no control sequence. A row's trailing blanks (space, NUL and
// 0xFF, which show nothing) are dropped, and so are the rows after the last
// that shows a glyph. In either encoding every line ends with its line end.
//
//   Cp437   the board's own bytes, lines ended by CR LF, for posting into
//           its message bases. A cell whose glyph is a control byte (the
//           faces, arrows and other signs of 0x01 to 0x1F, and 0x7F) would be
//           read as one by whatever shows the text: it is written as a
//           glyph that looks like it (0x10 as '>', 0x1E as '^', 0x07 as 0xF9,
//           0x1C as 0xC0), or as '?' where none does; NUL as a space.
//   Utf8    every glyph as the character it shows (platform/code_page_437.h),
//           NUL as a space, lines ended by LF, for mail, chat and the web.
//
// Whatever a user typed into a name reaches the text only as the glyphs the
// terminal laid on its grid: it can start no sequence and end no line.
#pragma once

#include <cstdint>

#include "core/io_state.h"
#include "core/text_output.h"
#include "render/terminal.h"

namespace kiv {

enum class TextEncoding : std::uint8_t { Cp437, Utf8 };

// Writes the text of the terminal's grid into `out`.
// REQUIRES: the terminal did not overflow.
void writePlainText(IoState& io, const Terminal& terminal, TextEncoding encoding, TextOut& out);

}  // namespace kiv
