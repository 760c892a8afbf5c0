// A bulletin as a web page: an HTML5 page that shows the terminal's grid as a
// caller's screen shows it, in UTF-8 and self-contained (no script, no other
// file, nothing fetched). It holds one <pre> of the page's rows, each without
// its trailing blank cells, each run of cells of the same colours one <span>
// whose classes name its foreground ("f0" to "f15") and background ("b0" to
// "b15"), the 16 colours of the DOS screen in the page's own style sheet, on
// black, one line to a row so that block and box characters join. Every text
// is escaped, so that nothing a user typed into a name can become markup.
#pragma once

#include <string_view>

#include "core/io_state.h"
#include "core/text_output.h"
#include "render/terminal.h"

namespace kiv {

// The title of the page written to `path`: the file's name, its last
// component.
std::string_view pageTitle(std::string_view path);

// Writes the page of the terminal's grid into `out`, titled `title` (bytes of
// UTF-8, any byte that is none taken as code page 437). A terminal that
// overflowed fails the run with kPageTooLong, under out's name, and
// nothing is written.
void writePage(IoState& io, const Terminal& terminal, std::string_view title, TextOut& out);

}  // namespace kiv
