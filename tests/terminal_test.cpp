// The terminal that lays a bulletin on a page: byte sequences and the cells
// they give, whole and in pieces cut anywhere.
#include "render/terminal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/io_state.h"

namespace kiv {
namespace {

// Rows and columns count from 0 here but from 1 in the sequences: "\x1b[3;10HA" puts its A at row
// 2, column 9. The colours are those finally shown, with swapping done and 8 added for a bright
// one, so bright red is 9.
struct ExpectedCell {
  int row;
  int column;
  unsigned char glyph;
  int foreground;
  int background;
};

// The height counts the rows down to the last one that shows something, and is 0 for an empty
// page. Cells that are not listed are not checked, so a case names those that a wrong reading
// would change.
struct Case {
  const char* what;
  std::string bytes;
  int height;
  std::vector<ExpectedCell> cells;
};

constexpr int G = kGrey;
constexpr int K = kBlack;

std::string glyphs(int n) { return std::string(static_cast<std::size_t>(n), 'x'); }

// Some literals are split, as in "\x1A" "1mB", because a hex escape takes in every hex digit that
// follows it. The NUL case gives its length, 4, since the string would otherwise end before the
// NUL. After the 80th glyph the cursor waits at the edge: only another glyph wraps, while CR LF
// goes on to the very next row and BS returns onto the last column. In the swap with both bright,
// 32 and 43 become foreground 3 + 8 = 11 and background 2 + 8 = 10.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"text in grey on black", "AB", 1, {{0, 0, 'A', G, K}, {0, 1, 'B', G, K}, {0, 2, ' ', G, K}}},
      {"code page 437 bytes",
       "\xB0\xC9\xFF\x7F",
       1,
       {{0, 0, 0xB0, G, K}, {0, 1, 0xC9, G, K}, {0, 2, 0xFF, G, K}, {0, 3, 0x7F, G, K}}},
      {"CR goes to column 1", "ABC\rX", 1, {{0, 0, 'X', G, K}, {0, 1, 'B', G, K}}},
      {"LF goes down one row and keeps the column",
       "AB\nC",
       2,
       {{0, 1, 'B', G, K}, {1, 0, ' ', G, K}, {1, 2, 'C', G, K}}},
      {"CR LF starts the next row", "AB\r\nC", 2, {{1, 0, 'C', G, K}}},
      {"TAB goes to the next multiple of 8",
       "A\tB\tC",
       1,
       {{0, 0, 'A', G, K}, {0, 8, 'B', G, K}, {0, 16, 'C', G, K}}},
      {"TAB from a stop goes to the next", "\t\tX", 1, {{0, 16, 'X', G, K}}},
      {"TAB stops at the last column", glyphs(75) + "\tY", 1, {{0, 79, 'Y', G, K}}},
      {"BS goes back one", "AB\bC", 1, {{0, 0, 'A', G, K}, {0, 1, 'C', G, K}}},
      {"BS stops at column 1", "\b\bX", 1, {{0, 0, 'X', G, K}}},
      {"BS after the last column goes back onto it",
       glyphs(80) + "\bY",
       1,
       {{0, 79, 'Y', G, K}, {1, 0, ' ', G, K}}},
      {"0x1A ends the text", "AB\x1A\r\nCD\x1b[2J", 1, {{0, 0, 'A', G, K}, {0, 2, ' ', G, K}}},
      {"0x1A ends the text inside a sequence",
       "A\x1b[3\x1A"
       "1mB",
       1,
       {{0, 0, 'A', G, K}, {0, 1, ' ', G, K}}},
      {"the 80th glyph stays on its row", glyphs(80), 1, {{0, 79, 'x', G, K}}},
      {"the 81st glyph wraps to the next row",
       glyphs(80) + "Y",
       2,
       {{0, 79, 'x', G, K}, {1, 0, 'Y', G, K}}},
      {"80 glyphs and CR LF give no empty row", glyphs(80) + "\r\nY", 2, {{1, 0, 'Y', G, K}}},
      {"a wrap goes on wrapping", glyphs(160) + "Y", 3, {{1, 79, 'x', G, K}, {2, 0, 'Y', G, K}}},
      {"foreground", "\x1b[31mA\x1b[37mB", 1, {{0, 0, 'A', 1, K}, {0, 1, 'B', 7, K}}},
      {"every foreground",
       "\x1b[30m0\x1b[32m2\x1b[33m3\x1b[34m4\x1b[35m5\x1b[36m6",
       1,
       {{0, 0, '0', 0, K},
        {0, 1, '2', 2, K},
        {0, 2, '3', 3, K},
        {0, 3, '4', 4, K},
        {0, 4, '5', 5, K},
        {0, 5, '6', 6, K}}},
      {"1 makes the foreground bright",
       "\x1b[1;31mA\x1b[1mB",
       1,
       {{0, 0, 'A', 9, K}, {0, 1, 'B', 9, K}}},
      {"22 ends bright", "\x1b[1;34m\x1b[22mA", 1, {{0, 0, 'A', 4, K}}},
      {"background",
       "\x1b[44mA\x1b[40mB\x1b[47mC",
       1,
       {{0, 0, 'A', G, 4}, {0, 1, 'B', G, 0}, {0, 2, 'C', G, 7}}},
      {"5 makes the background bright",
       "\x1b[5;41mA\x1b[25mB",
       1,
       {{0, 0, 'A', G, 9}, {0, 1, 'B', G, 1}}},
      {"7 swaps the colours", "\x1b[31;44;7mA\x1b[27mB", 1, {{0, 0, 'A', 4, 1}, {0, 1, 'B', 1, 4}}},
      {"bright stays with the foreground when swapped",
       "\x1b[1;5;32;43;7mA",
       1,
       {{0, 0, 'A', 11, 10}}},
      {"39 and 49 give grey on black", "\x1b[1;33;45m\x1b[39;49mA", 1, {{0, 0, 'A', 15, K}}},
      {"0 resets everything", "\x1b[1;5;7;31;44m\x1b[0mA", 1, {{0, 0, 'A', G, K}}},
      {"no parameter resets", "\x1b[1;31m\x1b[mA", 1, {{0, 0, 'A', G, K}}},
      {"an empty parameter resets", "\x1b[1;31m\x1b[;32mA", 1, {{0, 0, 'A', 2, K}}},
      {"other SGR parameters are passed over", "\x1b[1;4;31;38;2;48;100mA", 1, {{0, 0, 'A', 9, K}}},
      {"leading zeros", "\x1b[0031mA", 1, {{0, 0, 'A', 1, K}}},
      {"up", "\r\n\r\nAB\x1b[2AC", 3, {{0, 2, 'C', G, K}, {2, 1, 'B', G, K}}},
      {"up stops at the first row", "\r\n\x1b[9AC", 1, {{0, 0, 'C', G, K}}},
      {"up without a parameter goes one", "\r\n\r\n\x1b[AC", 2, {{1, 0, 'C', G, K}}},
      {"down", "A\x1b[3BC", 4, {{0, 0, 'A', G, K}, {3, 1, 'C', G, K}}},
      {"down by 0 goes one", "\x1b[0BC", 2, {{1, 0, 'C', G, K}}},
      {"forward", "A\x1b[5CB", 1, {{0, 6, 'B', G, K}}},
      {"forward stops at the last column", "\x1b[200CB", 1, {{0, 79, 'B', G, K}}},
      {"back", "ABCDE\x1b[2DX", 1, {{0, 3, 'X', G, K}, {0, 4, 'E', G, K}}},
      {"back stops at column 1", "AB\x1b[99DX", 1, {{0, 0, 'X', G, K}, {0, 1, 'B', G, K}}},
      {"position with H", "\x1b[3;10HA", 3, {{2, 9, 'A', G, K}}},
      {"position with f", "\x1b[2;5fA", 2, {{1, 4, 'A', G, K}}},
      {"position without parameters is the corner", "ABC\r\n\x1b[HX", 1, {{0, 0, 'X', G, K}}},
      {"position 0 counts as 1", "\r\n\x1b[0;0HX", 1, {{0, 0, 'X', G, K}}},
      {"position past the last column", "\x1b[1;200HX", 1, {{0, 79, 'X', G, K}}},
      {"position of the row alone", "\x1b[4HX", 4, {{3, 0, 'X', G, K}}},
      {"erase display",
       "ABC\r\nDEF\x1b[2JX",
       1,
       {{0, 0, 'X', G, K}, {0, 1, ' ', G, K}, {1, 0, ' ', G, K}}},
      {"erase display in the background",
       "A\r\nB\x1b[44m\x1b[2J",
       2,
       {{0, 0, ' ', G, 4}, {0, 79, ' ', G, 4}, {1, 0, ' ', G, 4}}},
      {"erase display wants 2",
       "AB\x1b[JC\x1b[1JD\x1b[0JE",
       1,
       {{0, 0, 'A', G, K}, {0, 2, 'C', G, K}, {0, 3, 'D', G, K}, {0, 4, 'E', G, K}}},
      {"erase to the end of the row",
       "ABCDE\x1b[3D\x1b[K",
       1,
       {{0, 0, 'A', G, K}, {0, 1, 'B', G, K}, {0, 2, ' ', G, K}, {0, 4, ' ', G, K}}},
      {"erase to the start of the row",
       "ABCDE\x1b[3D\x1b[1K",
       1,
       {{0, 0, ' ', G, K}, {0, 2, ' ', G, K}, {0, 3, 'D', G, K}}},
      {"erase the whole row", "ABCDE\x1b[2D\x1b[2K\r\n", 0, {{0, 0, ' ', G, K}, {0, 4, ' ', G, K}}},
      {"erase in the background", "\x1b[41m\x1b[0K", 1, {{0, 0, ' ', G, 1}, {0, 79, ' ', G, 1}}},
      {"save and restore", "AB\x1b[s\r\nCD\x1b[uX", 2, {{0, 2, 'X', G, K}, {1, 1, 'D', G, K}}},
      {"a private marker is another sequence",
       "AB\x1b[?2JC\x1b[?31mD",
       1,
       {{0, 0, 'A', G, K}, {0, 2, 'C', G, K}, {0, 3, 'D', G, K}}},
      {"an intermediate byte is another sequence", "\x1b[31 mA", 1, {{0, 0, 'A', G, K}}},
      {"another final byte",
       "\x1b[6nA\x1b[2;4rB\x1b[0cC",
       1,
       {{0, 0, 'A', G, K}, {0, 1, 'B', G, K}, {0, 2, 'C', G, K}}},
      {"ESC and another byte",
       "\x1b"
       "cA\x1b(BB\x1b"
       "7C",
       1,
       {{0, 0, 'A', G, K}, {0, 1, 'B', G, K}, {0, 2, 'C', G, K}}},
      {"a control byte cuts a sequence short", "\x1b[31\r\nA", 2, {{1, 0, 'A', G, K}}},
      {"a glyph cuts a sequence short", "\x1b[3\xB0", 1, {{0, 0, 0xB0, G, K}}},
      {"ESC cuts a sequence short", "\x1b[1\x1b[32mA", 1, {{0, 0, 'A', 2, K}}},
      {"ESC cuts ESC short",
       "\x1b\x1b[33mA\x1b(\x1b[34mB",
       1,
       {{0, 0, 'A', 3, K}, {0, 1, 'B', 4, K}}},
      {"parameters past the 16th are passed over",
       "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;32;31mA",
       1,
       {{0, 0, 'A', 2, K}}},
      {"parameters are at most 65535", "\x1b[99999999999;31mA", 1, {{0, 0, 'A', 1, K}}},
      {"trailing blank rows are no part of the page", "A\r\n\r\n\x1b[40m   \r\n", 1, {}},
      {"a blank row between rows is", "A\r\n\r\nB", 3, {{1, 0, ' ', G, K}, {2, 0, 'B', G, K}}},
      {"a space on a colour shows", "\r\n\x1b[42m ", 2, {{1, 0, ' ', G, 2}}},
      {"NUL is a blank", std::string("A\r\n\0", 4), 1, {{1, 0, 0x00, G, K}}},
  };
  return all;
}

// Gives a new terminal for each call, so that nothing carries over from one case to the next. It
// is started once, before the first piece; starting it again between pieces would wipe the state
// that the tests of cut input are about.
std::unique_ptr<Terminal> read(const std::vector<std::string_view>& pieces) {
  auto terminal = std::make_unique<Terminal>();
  startTerminal(*terminal);
  for (std::string_view piece : pieces) feedTerminal(*terminal, piece);
  return terminal;
}

// The last argument says how the bytes were cut and serves only the failure message. Colours are
// read through foreground() and background(), which give them as shown.
void expectCells(const Terminal& t, const Case& k, const std::string& how) {
  EXPECT_FALSE(t.overflowed) << k.what << how;
  EXPECT_EQ(pageHeight(t), k.height) << k.what << how;
  for (const ExpectedCell& e : k.cells) {
    const Cell cell = cellAt(t, e.row, e.column);
    EXPECT_EQ(cell.glyph, e.glyph) << k.what << how << " at " << e.row << "," << e.column;
    EXPECT_EQ(foreground(cell), e.foreground)
        << k.what << how << " at " << e.row << "," << e.column;
    EXPECT_EQ(background(cell), e.background)
        << k.what << how << " at " << e.row << "," << e.column;
  }
}

TEST(Terminal, LaysBytesOnTheGrid) {
  // The terminal is a temporary that lives to the end of the whole expression, so it outlasts the
  // checks made on it.
  for (const Case& k : cases()) expectCells(*read({k.bytes}), k, "");
}

// The page is the same however the bulletin is cut: every state of the
// terminal lasts across pieces.
TEST(Terminal, ReadsPiecesCutAnywhere) {
  for (const Case& k : cases()) {
    const std::string_view all = k.bytes;
    // Runs up to and including the size, so the first and last cuts leave one piece empty, and
    // feeding nothing must change nothing. The 6 bytes of "\x1b[31mA" are cut in 7 ways, one of
    // them between the 3 and the 1.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      expectCells(*read({all.substr(0, cut), all.substr(cut)}), k,
                  " cut at " + std::to_string(cut));
    }
    // One cut tests a state across a single boundary; here a sequence has to last across every one
    // of its bytes.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
    expectCells(*read(bytes), k, " byte by byte");
  }
}

TEST(Terminal, ShowsEveryOtherControlByteAsItsGlyph) {
  for (int b = 0; b < 0x20; ++b) {
    // These six move the cursor, end the text or begin a sequence, and have their own cases in the
    // table.
    if (b == '\b' || b == '\t' || b == '\n' || b == '\r' || b == 0x1A || b == 0x1B) continue;
    const std::string bytes = std::string(1, static_cast<char>(b)) + "Z";
    const auto t = read({bytes});
    EXPECT_EQ(cellAt(*t, 0, 0).glyph, b) << b;
    // The Z in the second column shows that the control byte took exactly one cell.
    EXPECT_EQ(cellAt(*t, 0, 1).glyph, 'Z') << b;
  }
}

TEST(Terminal, StartsAnew) {
  // Leaves behind bright red on blue, a saved position, text on the second row and an unfinished
  // sequence.
  auto t = read({"\x1b[1;31;44m\x1b[s\r\nAB\x1b[5"});
  startTerminal(*t);
  // With nothing saved since the start, the restore leads to the corner. Colours that had lasted
  // would show in the C, and the old AB would make the page 2 rows high.
  feedTerminal(*t, "\x1b[uC");
  EXPECT_EQ(pageHeight(*t), 1);
  const Cell c = cellAt(*t, 0, 0);
  EXPECT_EQ(c.glyph, 'C');
  EXPECT_EQ(foreground(c), kGrey);
  EXPECT_EQ(background(c), kBlack);
  EXPECT_TRUE(blank(cellAt(*t, 1, 0)));
}

// Overflow comes from putting something past the last row, not from moving there: from row 4001
// the cursor may go back up and write. Erasing counts as putting, so "\x1b[K" down there
// overflows. On row 4000, 80 glyphs fit and the 81st wraps off the page. Once set, the flag stays,
// even if later text lands on the first row, as the last case shows.
TEST(Terminal, HoldsAsManyRowsAsAPageHasAndNoMore) {
  struct Overflow {
    std::string bytes;
    bool overflowed;
  } cases[] = {
      {std::string(kPageRows - 1, '\n') + "X", false},
      {std::string(kPageRows, '\n') + "X", true},
      {"\x1b[4000HX", false},
      {"\x1b[4001HX", true},
      {"\x1b[4001H\x1b[5AX", false},
      {"\x1b[65535B\x1b[65535B", false},  // nothing put past the end
      {"\x1b[65535B\x1b[65535B\x1b[K", true},
      {"\x1b[4000H" + std::string(81, 'x'), true},
      {"\x1b[4001HX\x1b[HY", true},
  };
  for (const Overflow& k : cases) {
    const auto t = read({k.bytes});
    // Only the first 12 bytes are named, since some of these inputs are thousands of line feeds.
    EXPECT_EQ(t->overflowed, k.overflowed) << k.bytes.substr(0, 12);
  }
}

// The reason's text names the capacity, which is defined here.
TEST(Terminal, TooLongAPageSaysHowLong) {
  EXPECT_EQ(kPageTooLong, "too long for a page (more than " + std::to_string(kPageRows) + " rows)");
}

}  // namespace
}  // namespace kiv
