/*
 * Plays a bulletin's bytes onto a grid of coloured cells. feedTerminal passes each byte to
 * readByte, which by the state kept in Terminal treats it as text or as part of an escape
 * sequence; a finished sequence moves the cursor, sets colours or erases. Cells are written only
 * after reachRow has cleared their row, so moving the cursor alone neither lengthens the page nor
 * overflows it. startTerminal has to run before the first piece; pageHeight and cellAt then read
 * the result.
 */
#include "render/terminal.h"

#include "platform/code_page_437.h"

namespace kiv {

namespace {

constexpr int kLastColumn = kPageColumns - 1;
// Large enough for any row or column, small enough for no sum to overflow.
constexpr std::uint16_t kLargestParameter = 65535;

int least(int a, int b) { return a < b ? a : b; }
int most(int a, int b) { return a > b ? a : b; }

// The colours a cell written now takes.
std::uint8_t currentColours(const Terminal& t) {
  // The swap comes before the bright bits, which belong to the place and not the colour.
  // Foreground 7 on background 4, bright and swapped, gives f = 4 | 8 = 12 and b = 7, packed as
  // 0x7C.
  const std::uint8_t front = t.swapped ? t.background : t.foreground;
  const std::uint8_t back = t.swapped ? t.foreground : t.background;
  const int f = front | (t.bright ? 8 : 0);
  const int b = back | (t.brightBackground ? 8 : 0);
  return static_cast<std::uint8_t>(f | b << 4);
}

// Makes row r one that holds cells, clearing the rows reached on the way.
// False past the last row a page holds.
bool reachRow(Terminal& t, int r) {
  if (r >= kPageRows) {
    t.overflowed = true;
    return false;
  }
  // Rows the cursor jumped over still hold old cells, so they are cleared too: with 2 rows reached
  // and r = 5, rows 2 to 5 are cleared and rowsReached ends at 6.
  for (; t.rowsReached <= r; ++t.rowsReached) {
    for (Cell& cell : t.cells[t.rowsReached]) cell = kBlankCell;
  }
  return true;
}

// Stops one past the last row, not on it, so that a later write there is noticed as overflow while
// mere line ends at the bottom do no harm.
void moveDown(Terminal& t, int n) { t.row = least(t.row + n, kPageRows); }

void putGlyph(Terminal& t, unsigned char glyph) {
  // The wrap waits for the next glyph: a row of exactly 80 glyphs followed by CR LF leaves no
  // empty row behind it.
  if (t.column == kPageColumns) {
    t.column = 0;
    moveDown(t, 1);
  }
  if (!reachRow(t, t.row)) return;
  t.cells[t.row][t.column] = Cell{glyph, currentColours(t)};
  ++t.column;
}

void erase(Terminal& t, int row, int from, int to) {
  // With the cursor past the last column, from is 80 and to is 79: nothing is erased and no row is
  // reached.
  if (from > to || !reachRow(t, row)) return;
  const Cell cleared{' ', currentColours(t)};
  for (int c = from; c <= to; ++c) t.cells[row][c] = cleared;
}

void setColours(Terminal& t, int p) {
  if (p == 0) {
    t.foreground = kGrey;
    t.background = kBlack;
    t.bright = t.brightBackground = t.swapped = false;
  } else if (p == 1 || p == 22) {
    t.bright = p == 1;
  } else if (p == 5 || p == 25) {
    t.brightBackground = p == 5;
  } else if (p == 7 || p == 27) {
    t.swapped = p == 7;
  } else if (p >= 30 && p <= 37) {
    t.foreground = static_cast<std::uint8_t>(p - 30);
  } else if (p == 39) {
    t.foreground = kGrey;
  } else if (p >= 40 && p <= 47) {
    t.background = static_cast<std::uint8_t>(p - 40);
  } else if (p == 49) {
    t.background = kBlack;
  }
}

// Parameter i of the finished sequence, 0 when it was not given.
int parameter(const Terminal& t, int i) {
  // parameterCount can be one more than the array holds, hence the second test.
  return i < t.parameterCount && i < kSequenceParameters ? t.parameters[i] : 0;
}
int countParameter(const Terminal& t) { return most(parameter(t, 0), 1); }

void finishSequence(Terminal& t, unsigned char final) {
  switch (final) {
    case 'm': {
      const int n = least(t.parameterCount, kSequenceParameters);
      // Applied in order: 0;1;31 resets, then gives bright red, 1 | 8 = 9. A bare ESC [ m holds
      // the single parameter 0 and so resets.
      for (int i = 0; i < n; ++i) setColours(t, t.parameters[i]);
      break;
    }
    case 'A':
      t.row = most(t.row - countParameter(t), 0);
      break;
    case 'B':
      moveDown(t, countParameter(t));
      break;
    case 'C':
      // Without the test, a cursor waiting at column 80 would be pulled back to 79 by a move
      // forward.
      if (t.column < kLastColumn) t.column = least(t.column + countParameter(t), kLastColumn);
      break;
    case 'D':
      t.column = most(t.column - countParameter(t), 0);
      break;
    case 'H':
    case 'f':
      // Parameters count from 1, the grid from 0: 5;10 goes to row 4, column 9.
      t.row = least(most(parameter(t, 0), 1) - 1, kPageRows);
      t.column = least(most(parameter(t, 1), 1) - 1, kLastColumn);
      break;
    case 'J':
      if (parameter(t, 0) == 2) {
        for (int r = 0; r < t.rowsReached; ++r) erase(t, r, 0, kLastColumn);
        t.row = t.column = 0;
      }
      break;
    case 'K': {
      const int p = parameter(t, 0);
      if (p == 0) erase(t, t.row, t.column, kLastColumn);
      // The cursor may stand at column 80, which has no cell.
      if (p == 1) erase(t, t.row, 0, least(t.column, kLastColumn));
      if (p == 2) erase(t, t.row, 0, kLastColumn);
      break;
    }
    case 's':
      t.savedRow = t.row;
      t.savedColumn = t.column;
      break;
    case 'u':
      t.row = t.savedRow;
      t.column = t.savedColumn;
      break;
    default:
      break;
  }
}

void readText(Terminal& t, unsigned char byte) {
  switch (byte) {
    case 0x1A:
      t.input = TerminalInput::Ended;
      break;
    case 0x1B:
      t.input = TerminalInput::Escape;
      break;
    case '\r':
      t.column = 0;
      break;
    case '\n':
      moveDown(t, 1);
      break;
    case '\t':
      // From column 5 to 8, from 8 to 16, from 72 to 79.
      if (t.column < kLastColumn) t.column = least((t.column / 8 + 1) * 8, kLastColumn);
      break;
    case '\b':
      t.column = most(t.column - 1, 0);
      break;
    default:
      putGlyph(t, byte);
      break;
  }
}

void beginSequence(Terminal& t) {
  t.input = TerminalInput::Sequence;
  t.foreignSequence = false;
  // One parameter of 0 is open from the start, so that an empty first one, as in ESC [ ; 5 H,
  // reads as 0.
  t.parameterCount = 1;
  t.parameters[0] = 0;
}

void readSequence(Terminal& t, unsigned char byte) {
  if (byte >= '0' && byte <= '9') {
    if (t.parameterCount > kSequenceParameters) return;
    std::uint16_t& p = t.parameters[t.parameterCount - 1];
    const int value = p * 10 + (byte - '0');
    // Capped at each digit, so a long run of digits can overflow neither the int nor the 16-bit
    // field.
    p = static_cast<std::uint16_t>(least(value, kLargestParameter));
  } else if (byte == ';') {
    if (t.parameterCount <= kSequenceParameters) {
      // The count stops at 17, which marks that later digits are to be dropped; there is no slot
      // 16 to clear.
      if (t.parameterCount < kSequenceParameters) t.parameters[t.parameterCount] = 0;
      ++t.parameterCount;
    }
  } else if (byte >= 0x20 && byte <= 0x3F) {
    t.foreignSequence = true;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    t.input = TerminalInput::Text;
    if (!t.foreignSequence) finishSequence(t, byte);
  } else {
    // The state is set first because readText may change it again: an ESC here begins a new
    // sequence.
    t.input = TerminalInput::Text;
    readText(t, byte);
  }
}

void readByte(Terminal& t, unsigned char byte) {
  switch (t.input) {
    case TerminalInput::Text:
      readText(t, byte);
      break;
    case TerminalInput::Escape:
    case TerminalInput::EscapeIntermediate:
      if (byte == '[' && t.input == TerminalInput::Escape) {
        beginSequence(t);
      } else if (byte >= 0x20 && byte <= 0x2F) {
        t.input = TerminalInput::EscapeIntermediate;
      } else if (byte >= 0x30 && byte <= 0x7E) {
        // ESC ( B ends here at B, and nothing of it is shown. After an intermediate byte, even '['
        // is only a final byte.
        t.input = TerminalInput::Text;
      } else {
        t.input = TerminalInput::Text;
        readText(t, byte);
      }
      break;
    case TerminalInput::Sequence:
      readSequence(t, byte);
      break;
    case TerminalInput::Ended:
      break;
  }
}

}  // namespace

// The foreground doesn't count, but a bright black background (8) does show.
bool blank(Cell cell) { return kCodePage437[cell.glyph] == u' ' && background(cell) == kBlack; }

void startTerminal(Terminal& terminal) {
  // This alone empties the page: the cells keep their old contents until reachRow clears them.
  terminal.rowsReached = 0;
  terminal.row = terminal.column = 0;
  terminal.savedRow = terminal.savedColumn = 0;
  terminal.foreground = kGrey;
  terminal.background = kBlack;
  terminal.bright = terminal.brightBackground = terminal.swapped = false;
  terminal.input = TerminalInput::Text;
  terminal.foreignSequence = false;
  terminal.parameterCount = 0;
  terminal.overflowed = false;
}

void feedTerminal(Terminal& terminal, std::string_view bytes) {
  for (const char c : bytes) {
    if (terminal.overflowed || terminal.input == TerminalInput::Ended) return;
    readByte(terminal, static_cast<unsigned char>(c));
  }
}

int pageHeight(const Terminal& terminal) {
  // r is a count of rows, so row r - 1 is tested; blank rows above the last one shown still count.
  for (int r = terminal.rowsReached; r > 0; --r) {
    for (const Cell& cell : terminal.cells[r - 1]) {
      if (!blank(cell)) return r;
    }
  }
  return 0;
}

Cell cellAt(const Terminal& terminal, int r, int c) {
  // The test against rowsReached keeps cells that were never cleared from being read.
  if (r < 0 || r >= terminal.rowsReached || c < 0 || c >= kPageColumns) return kBlankCell;
  return terminal.cells[r][c];
}

}  // namespace kiv
