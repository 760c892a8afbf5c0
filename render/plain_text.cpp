/*
 * Turns the terminal's grid into lines of text, reading glyphs and ignoring colours. The trailing
 * rows that show nothing are cut first, then each remaining row is converted in a local buffer and
 * written with its line end. No state is kept between rows.
 */
#include "render/plain_text.h"

#include "core/utf8.h"
#include "platform/code_page_437.h"

namespace kiv {

namespace {

// The board's byte for each control glyph: one that looks like it, or '?'.
constexpr unsigned char kControlLookalikes[32] = {
    ' ', '?', '?', '?', '?', '?', '?', 0xF9, '?', 'o', '?', '?', '?',  '?', '?', '*',
    '>', '<', '?', '!', '?', '?', '-', '?',  '^', 'v', '>', '<', 0xC0, '-', '^', 'v',
};

bool showsNothing(unsigned char glyph) { return glyph == 0x00 || glyph == ' ' || glyph == 0xFF; }

// The columns of row r up to its last glyph that shows anything.
int rowLength(const Terminal& terminal, int r) {
  // A space on a coloured background is dropped too: "AB" and 78 such spaces give 2.
  int length = kPageColumns;
  while (length > 0 && showsNothing(cellAt(terminal, r, length - 1).glyph)) --length;
  return length;
}

void writeRow(IoState& io, const Terminal& terminal, int r, TextEncoding encoding, TextOut& out) {
  // Room for a full row with every glyph at its longest encoding, so the appends need no bounds
  // check.
  char line[kPageColumns * kUtf8Longest];
  std::size_t used = 0;
  const int length = rowLength(terminal, r);
  for (int c = 0; c < length; ++c) {
    const unsigned char glyph = cellAt(terminal, r, c).glyph;
    if (encoding == TextEncoding::Utf8) {
      char bytes[kUtf8Longest];
      const std::size_t n = encodeUtf8(kCodePage437[glyph], bytes);
      for (std::size_t i = 0; i < n; ++i) line[used++] = bytes[i];
    } else if (glyph < 0x20) {
      line[used++] = static_cast<char>(kControlLookalikes[glyph]);
    } else {
      line[used++] = static_cast<char>(glyph == 0x7F ? '?' : glyph);
    }
  }
  writeText(io, out, std::string_view(line, used));
  writeText(io, out, encoding == TextEncoding::Utf8 ? "\n" : "\r\n");
}

}  // namespace

void writePlainText(IoState& io, const Terminal& terminal, TextEncoding encoding, TextOut& out) {
  // The page's height can count rows of only coloured spaces, which are empty as text.
  int rows = pageHeight(terminal);
  while (rows > 0 && rowLength(terminal, rows - 1) == 0) --rows;
  for (int r = 0; r < rows && !silenced(io); ++r) writeRow(io, terminal, r, encoding, out);
}

}  // namespace kiv
