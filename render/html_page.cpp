#include "render/html_page.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "platform/code_page_437.h"
#include "platform/files.h"

namespace kiv {

namespace {

constexpr std::string_view kPageStart =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    // A phone lays the page out at its own width, not at a desktop's.
    "<meta name=\"viewport\" content=\"width=device-width\">\n"
    "<title>";

// The colours in the order of the SGR's numbers, then their bright forms.
// The font comes first that has the box and block characters. At one line to
// a row a glyph's descender reaches into the row below, whose backgrounds are
// painted over it: so a black cell paints none, the page's black shows.
constexpr std::string_view kStyleSheet =
    "</title>\n"
    "<style>\n"
    "body{margin:0;background:#000}\n"
    "pre{display:inline-block;width:80ch;margin:0;padding:1ch;background:#000;color:#aaa;"
    "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Courier New\",monospace;"
    "font-size:16px;line-height:1}\n"
    ".f0{color:#000}.f1{color:#a00}.f2{color:#0a0}.f3{color:#a50}"
    ".f4{color:#00a}.f5{color:#a0a}.f6{color:#0aa}.f7{color:#aaa}\n"
    ".f8{color:#555}.f9{color:#f55}.f10{color:#5f5}.f11{color:#ff5}"
    ".f12{color:#55f}.f13{color:#f5f}.f14{color:#5ff}.f15{color:#fff}\n"
    ".b0{background:transparent}.b1{background:#a00}.b2{background:#0a0}.b3{background:#a50}"
    ".b4{background:#00a}.b5{background:#a0a}.b6{background:#0aa}.b7{background:#aaa}\n"
    ".b8{background:#555}.b9{background:#f55}.b10{background:#5f5}.b11{background:#ff5}"
    ".b12{background:#55f}.b13{background:#f5f}.b14{background:#5ff}.b15{background:#fff}\n"
    // Clipped to nothing and out of the flow, the table shows nothing and
    // moves nothing, but stays in what a screen reader reads.
    ".visually-hidden{position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;"
    "overflow:hidden;clip:rect(0,0,0,0);clip-path:inset(50%);white-space:nowrap}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

// The ranking for those who do not see the art: screen readers, search
// engines.
constexpr std::string_view kTableStart =
    "<table class=\"visually-hidden\">\n"
    "<caption>";

constexpr std::string_view kTableHead =
    "</caption>\n"
    "<thead><tr><th scope=\"col\">Rank</th><th scope=\"col\">Name</th>"
    "<th scope=\"col\">Value</th></tr></thead>\n"
    "<tbody>\n";

constexpr std::string_view kArtStart =
    "</tbody>\n"
    "</table>\n"
    // The parser drops a line end right after <pre>: this one, so that a
    // first row that is empty stays.
    "<pre aria-hidden=\"true\">\n";

constexpr std::string_view kPageEnd =
    "</pre>\n"
    "</body>\n"
    "</html>\n";

// A character of the page, escaped where HTML would read it as markup.
void writeCharacter(IoState& io, TextOut& out, char32_t c) {
  switch (c) {
    case U'&':
      writeText(io, out, "&amp;");
      return;
    case U'<':
      writeText(io, out, "&lt;");
      return;
    case U'>':
      writeText(io, out, "&gt;");
      return;
    case U'"':
      writeText(io, out, "&quot;");
      return;
    default:
      break;
  }
  char bytes[kUtf8Longest];
  const std::size_t n = encodeUtf8(c, bytes);
  writeText(io, out, std::string_view(bytes, n));
}

// Text of the board: each byte a glyph of code page 437, as on the grid.
void writeBoardText(IoState& io, TextOut& out, std::string_view text) {
  for (const char byte : text) {
    writeCharacter(io, out, kCodePage437[static_cast<unsigned char>(byte)]);
  }
}

void writeTitle(IoState& io, TextOut& out, std::string_view title, TitleBytes bytes) {
  if (bytes == TitleBytes::CodePage437) {
    writeBoardText(io, out, title);
    return;
  }
  while (!title.empty()) {
    char32_t c = 0;
    std::size_t n = readUtf8(title, c);
    // A control character is no text of a title: it shows as its glyph, as
    // a byte that is no UTF-8 does.
    if (n == 0 || c < 0x20 || c == 0x7F) {
      c = kCodePage437[static_cast<unsigned char>(title[0])];
      n = 1;
    }
    writeCharacter(io, out, c);
    title.remove_prefix(n);
  }
}

void writeTable(IoState& io, TextOut& out, const PageText& text) {
  writeText(io, out, kTableStart);
  writeBoardText(io, out, text.caption);
  writeText(io, out, kTableHead);
  for (int i = 0; i < text.rowCount; ++i) {
    const PageRow& row = text.rows[i];
    char rank[12];
    const auto end = std::to_chars(rank, rank + sizeof rank, row.rank).ptr;
    writeText(io, out, "<tr><td>");
    writeText(io, out, std::string_view(rank, static_cast<std::size_t>(end - rank)));
    writeText(io, out, "</td><td>");
    writeBoardText(io, out, row.name);
    writeText(io, out, "</td><td>");
    writeBoardText(io, out, row.value);
    writeText(io, out, "</td></tr>\n");
  }
}

void writeSpanStart(IoState& io, TextOut& out, std::uint8_t colours) {
  constexpr std::string_view kNumbers[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                             "8", "9", "10", "11", "12", "13", "14", "15"};
  writeText(io, out, "<span class=\"f");
  writeText(io, out, kNumbers[colours & 0x0F]);
  writeText(io, out, " b");
  writeText(io, out, kNumbers[colours >> 4]);
  writeText(io, out, "\">");
}

void writeRow(IoState& io, TextOut& out, const Terminal& terminal, int r) {
  int shown = kPageColumns;
  while (shown > 0 && blank(cellAt(terminal, r, shown - 1))) --shown;
  for (int c = 0; c < shown; ++c) {
    const Cell cell = cellAt(terminal, r, c);
    if (c == 0 || cell.colours != cellAt(terminal, r, c - 1).colours) {
      if (c > 0) writeText(io, out, "</span>");
      writeSpanStart(io, out, cell.colours);
    }
    writeCharacter(io, out, kCodePage437[cell.glyph]);
  }
  if (shown > 0) writeText(io, out, "</span>");
}

}  // namespace

std::string_view pageTitle(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !isPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

void writePage(IoState& io, const Terminal& terminal, const PageText& text, TextOut& out) {
  if (terminal.overflowed) {
    noteFailure(io, view(out.name), kPageTooLong);
    return;
  }
  writeText(io, out, kPageStart);
  writeTitle(io, out, text.title, text.titleBytes);
  writeText(io, out, kStyleSheet);
  writeTable(io, out, text);
  writeText(io, out, kArtStart);
  const int height = pageHeight(terminal);
  for (int r = 0; r < height; ++r) {
    if (r > 0) writeText(io, out, "\n");
    writeRow(io, out, terminal, r);
  }
  writeText(io, out, kPageEnd);
}

}  // namespace kiv
