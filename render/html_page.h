// A bulletin as a web page: an HTML5 page that shows the terminal's grid as a
// caller's screen shows it, in UTF-8 and self-contained (no script, no other
// file, nothing fetched). It holds one <pre> of the page's rows, each without
// its trailing blank cells, each run of cells of the same colours one <span>
// whose classes name its foreground ("f0" to "f15") and background ("b0" to
// "b15"), the 16 colours of the DOS screen in the page's own style sheet, on
// black, one line to a row so that block and box characters join. Every text
// is escaped, so that nothing a user typed into a name can become markup.
//
// The art says nothing to a screen reader or a search engine: the <pre> is
// hidden from them (aria-hidden), and the ranking it shows is given to them
// as a table, hidden from the eye by the clip that keeps it in the page's
// reading (display:none would take it out of that too).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/io_state.h"
#include "core/text_output.h"
#include "render/terminal.h"

namespace kiv {

// The title of the page written to `path`: the file's name, its last
// component.
std::string_view pageTitle(std::string_view path);

// How a title's bytes are read.
enum class TitleBytes : std::uint8_t {
  // The system's text, a name of a file or a command line's: UTF-8, any
  // byte that is none taken as code page 437.
  System,
  // The board's text, as KIV.CFG is: every byte a glyph of code page 437.
  CodePage437,
};

// One rank of the page's table.
struct PageRow {
  int rank = 0;
  std::string_view name = {};   // code page 437
  std::string_view value = {};  // as the bulletin shows it, in ASCII
};

// What the page says besides its grid.
struct PageText {
  std::string_view title = {};
  TitleBytes titleBytes = TitleBytes::System;
  std::string_view caption = {};  // names the list: ASCII
  const PageRow* rows = nullptr;
  int rowCount = 0;
};

// Writes the page of the terminal's grid into `out`, with its title and its
// table of `text`. A terminal that overflowed fails the run with
// kPageTooLong, under out's name, and nothing is written.
void writePage(IoState& io, const Terminal& terminal, const PageText& text, TextOut& out);

}  // namespace kiv
