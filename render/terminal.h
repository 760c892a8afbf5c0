// A small terminal of the kind a caller's screen is, for showing a bulletin on
// a web page: it lays the bulletin's bytes on a grid of 80 columns and as many
// rows as the bulletin needs. The bytes come in pieces of any size, cut
// anywhere, even inside a sequence: every state lasts from one piece to the
// next.
//
// How it reads the bytes, from the top left corner, in the grey on black of a
// reset:
//   0x1A           ends the text; nothing after it is shown.
//   CR             to column 1.        LF   down one row.
//   TAB            to the next column that is a multiple of 8 from the left
//                  edge, at most the last.
//   BS             back one column, not past the first.
//   ESC [ ... X    a sequence: parameters (decimal, ';' between them, an empty
//                  one is 0), then its final byte X. Those taken:
//     m      colours: 0 resets; 1 bright foreground, 22 not; 5 bright
//            background, 25 not, as art viewers show "iCE" colours; 7 swaps
//            foreground and background, 27 not; 30-37 foreground, 39 grey;
//            40-47 background, 49 black. Others are passed over.
//     A B C D  up, down, forward, back by the parameter (0 counts as 1); up
//            stops at the first row, forward and back at the edges.
//     H f    to the row and column given (from 1; 0 counts as 1). Rows count
//            from the top of the page, which has no bottom.
//     J      with 2: erases every row so far in the current colours, and goes
//            to the top left corner.
//     K      erases in the current colours: 0 from the cursor to the end of
//            the row, 1 from its start to the cursor, 2 the whole row.
//     s u    saves and restores the cursor's position.
//   Any other sequence, and one of these with a parameter byte other than a
//   digit or ';' (a private marker such as '?') or an intermediate byte, is
//   read to its final byte and ignored; so is ESC followed by anything but
//   '[' (up to its final byte, 0x30 to 0x7E). A byte that can be no part of a
//   sequence (a control byte, 0x7F or above) cuts the sequence short and is
//   read as if the sequence had not begun.
//   Any other byte, the other control bytes among them, is a glyph of code
//   page 437, written at the cursor, which then moves right. A glyph that
//   would go past column 80 goes to the start of the next row.
//
// The bright forms stay where they are set: a bright foreground swapped by 7
// is the background's colour made bright, as on the DOS screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace kiv {

inline constexpr int kPageColumns = 80;
// Far more than any bulletin of 100 ranks needs; a bulletin that needs more
// is refused whole (kPageTooLong), never cut.
inline constexpr int kPageRows = 4000;
inline constexpr std::string_view kPageTooLong = "too long for a page (more than 4000 rows)";
// Parameters past these of one sequence are passed over.
inline constexpr int kSequenceParameters = 16;

// Colours as the SGR numbers them: 0 black, 1 red, 2 green, 3 brown, 4 blue,
// 5 magenta, 6 cyan, 7 grey; 8 to 15 their bright forms.
inline constexpr std::uint8_t kGrey = 7;
inline constexpr std::uint8_t kBlack = 0;

// No member starts with a value of its own, so that a run's terminal, in
// static storage, costs nothing to construct: a row's cells are made blank
// when the page first reaches it.
struct Cell {
  std::uint8_t glyph;    // a code page 437 byte
  std::uint8_t colours;  // the foreground in bits 0-3
};
// What a reset screen shows: a space, grey on black.
inline constexpr Cell kBlankCell = {' ', kGrey | kBlack << 4};

inline std::uint8_t foreground(Cell cell) { return cell.colours & 0x0F; }
inline std::uint8_t background(Cell cell) { return static_cast<std::uint8_t>(cell.colours >> 4); }
// A cell that shows nothing: a space, or NUL, on black.
bool blank(Cell cell);

enum class TerminalInput : std::uint8_t {
  Text,
  Escape,              // after ESC
  EscapeIntermediate,  // after ESC and a byte 0x20 to 0x2F
  Sequence,            // after ESC [
  Ended,               // after 0x1A
};

struct Terminal {
  // Rows from rowsReached on have not been reached yet and are blank
  // whatever these cells hold: a page clears only the rows it reaches.
  Cell cells[kPageRows][kPageColumns];
  int rowsReached = 0;
  // From 0. A column of kPageColumns lies past the last one: the cursor
  // stands there after a glyph in the last column. A row of kPageRows lies
  // past the last one a page holds.
  int row = 0;
  int column = 0;
  int savedRow = 0;
  int savedColumn = 0;
  std::uint8_t foreground = kGrey;
  std::uint8_t background = kBlack;
  bool bright = false;            // SGR 1
  bool brightBackground = false;  // SGR 5
  bool swapped = false;           // SGR 7
  TerminalInput input = TerminalInput::Text;
  // The sequence being read is one the terminal does not take.
  bool foreignSequence = false;
  int parameterCount = 0;  // parameters begun; the one being read is the last
  std::uint16_t parameters[kSequenceParameters] = {};
  // Something was to be put past the last row: the page cannot show the
  // bulletin. Nothing more is read.
  bool overflowed = false;
};

// Makes the terminal new: an empty page, the cursor at the top left corner,
// grey on black.
void startTerminal(Terminal& terminal);
// Reads the next piece of the bulletin.
void feedTerminal(Terminal& terminal, std::string_view bytes);
// The rows of the page: up to the last one that shows anything.
int pageHeight(const Terminal& terminal);
// Row r's column c (both from 0) as the page shows it.
Cell cellAt(const Terminal& terminal, int r, int c);

}  // namespace kiv
