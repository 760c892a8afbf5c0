// The bulletin as plain text: the terminal's grid as its text, in process for
// what becomes of each kind of cell, and end to end for names that hold
// control bytes and for every sample bulletin, whose text is checked against
// the terminal's grid and, in UTF-8, against another reader's translation of
// code page 437.
#include "render/plain_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/text_output.h"
#include "tests/end_to_end.h"
#include "tests/io_fixture.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

std::string textOf(const std::string& bulletin, TextEncoding encoding) {
  Made<Terminal> terminal;
  startTerminal(*terminal);
  feedTerminal(*terminal, bulletin);
  return writtenText(
      [&](IoState& io, TextOut& out) { writePlainText(io, *terminal, encoding, out); });
}

TEST(PlainText, IsWhatTheTerminalShowsWithoutColours) {
  struct Case {
    std::string bulletin;
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"", "", ""},
      {"\x1b[1;33mTOP\x1b[0m  \r\n", "TOP\r\n", "TOP\n"},
      // Trailing blanks go whatever their colours; so do the rows after the
      // last glyph. An empty row between two stays.
      {"a\x1b[44m   \x1b[0m\r\n\r\nb\r\n\x1b[41m     \r\n\r\n", "a\r\n\r\nb\r\n", "a\n\nb\n"},
      {std::string("x\0\0\xff\xff", 5) + "\r\n", "x\r\n", "x\n"},
      {std::string("\0x\xffy", 4), " x\xffy\r\n", " x\u00a0y\n"},
      // Moves of the cursor lay the glyphs where a caller sees them.
      {"\x1b[2;5Hb\x1b[1;1Ha\x1b[3C\xdb", "a   \xdb\r\n    b\r\n", "a   \u2588\n    b\n"},
      {"abc\rX\tY", "Xbc     Y\r\n", "Xbc     Y\n"},
      {std::string(81, '-'), std::string(80, '-') + "\r\n-\r\n", std::string(80, '-') + "\n-\n"},
      {"\xc9\xcd\xbb \xb0\xb1\xb2 \x80\xe1", "\xc9\xcd\xbb \xb0\xb1\xb2 \x80\xe1\r\n",
       "\u2554\u2550\u2557 \u2591\u2592\u2593 \u00c7\u00df\n"},
      // A control glyph would be read as a control byte: in the board's bytes
      // it is one that looks like it, or '?'; in UTF-8 the sign it shows.
      {"\x10\x11\x1e\x1f\x18\x19\x07\x1c\x01\x7f\x0f\x13", "><^v^v\xf9\xc0?\?*!\r\n",
       "\u25ba\u25c4\u25b2\u25bc\u2191\u2193\u2022\u221f\u263a\u2302\u263c\u203c\n"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(textOf(k.bulletin, TextEncoding::Cp437), k.cp437) << k.bulletin;
    EXPECT_EQ(textOf(k.bulletin, TextEncoding::Utf8), k.utf8) << k.bulletin;
  }
}

class PlainTextBoard : public SmallBoard {
 protected:
  PlainTextBoard() : SmallBoard("\x1b[1;37m! \x1b[0;36m@" + std::string(20, ' ') + "#\r\n") {}
  RunResult run(const std::string& program, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    return runProgram(program, dir.path, options);
  }
};

// What a user typed reaches the text only as the glyphs the terminal shows:
// a name's control bytes are '?' from the user file on, so that an ESC starts
// no sequence and a CR ends no line; bytes from 0x80 are letters and signs of
// code page 437.
TEST_F(PlainTextBoard, ANamesBytesAreWhatTheTerminalShows) {
  writeFile(
      dir.file("USERS.DAT"),
      userFile({{"A\x1b[2J\x1b[31mB", 0, 30}, {"XY\rZ", 0, 20}, {"\x80\x9b\xe1\xfe", 0, 10}}));
  const std::string cp437 =
      "header\r\n"
      "1 A?[2J?[31mB               30\r\n"
      "2 XY?Z                      20\r\n"
      "3 \x80\x9b\xe1\xfe                      10\r\n"
      "footer\r\n"
      "                             [ kiv top-user lists ]\r\n";
  const std::string utf8 =
      "header\n"
      "1 A?[2J?[31mB               30\n"
      "2 XY?Z                      20\n"
      "3 \u00c7\u00a2\u00df\u25a0                      10\n"
      "footer\n"
      "                             [ kiv top-user lists ]\n";
  RunResult r = run("kivdlk", {"-q", "--format=txt", "TOP.TXT", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir.file("TOP.TXT")), cp437);
  r = run("kivdlk", {"-q", "--format=txt", "--encoding=UTF-8", "-", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, utf8);
  // A job of kiv's, and a check of it.
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk list.txt 3 encoding=utf-8 format=txt\r\n");
  r = run("kiv", {"-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("list.txt")), utf8);
  r = run("kiv", {"--check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.console.find("a run would write 0 bulletins and 1 text file"), std::string::npos)
      << r.console;
}

// The board's bytes as another reader (Python's codec) translates code page
// 437 to UTF-8, lines ended by LF.
std::string otherUtf8(const std::string& cp437) {
  return filterThrough(
      "python3 -c 'import sys; sys.stdout.buffer.write("
      "sys.stdin.buffer.read().decode(\"cp437\").replace(\"\\r\\n\", \"\\n\").encode(\"utf-8\"))'",
      cp437);
}

// Every bulletin the sample boards come with, as text: row by row the
// terminal's grid, each glyph its own byte, and in UTF-8 the same text as
// another reader translates it.
TEST(PlainText, EverySampleBulletinIsItsGridRowByRow) {
  static Terminal terminal;
  int bulletins = 0;
  for (const char* board : {"board", "board-ascii"}) {
    TempDir dir;
    std::filesystem::copy(std::string(KIV_SOURCE_DIR) + "/examples/" + board, dir.path,
                          std::filesystem::copy_options::recursive);
    // Each job of the board once more, as text: a night in each encoding,
    // whose text is that of the bulletin it writes beside it.
    const std::string config = readFile(dir.file("KIV.CFG"));
    for (const bool utf8 : {false, true}) {
      std::string jobs = config.substr(0, config.find('\n') + 1);
      std::vector<std::string> names;
      std::size_t at = jobs.size();
      while (at < config.size()) {
        const std::size_t end = config.find('\n', at);
        std::string line = config.substr(at, end - at);
        at = end == std::string::npos ? config.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line.find("format=") != std::string::npos) continue;
        jobs += line + "\r\n";
        const std::size_t path = line.find(' ') + 1;
        const std::string name = line.substr(path, line.find(' ', path) - path);
        names.push_back(name);
        jobs += line.substr(0, path) + name + ".txt" + line.substr(path + name.size()) +
                (utf8 ? " format=txt encoding=utf-8\r\n" : " format=txt\r\n");
      }
      writeFile(dir.file("KIV.CFG"), jobs);
      RunOptions options;
      options.args = {"-q", "--date=2026-12-01"};
      const RunResult r = runProgram("kiv", dir.path, options);
      ASSERT_EQ(r.status, 0) << board << ": " << r.err;
      for (const std::string& name : names) {
        startTerminal(terminal);
        feedTerminal(terminal, readFile(dir.file(name)));
        ASSERT_FALSE(terminal.overflowed) << name;
        std::vector<std::string> rows;
        for (int row = 0; row < pageHeight(terminal); ++row) {
          std::string text;
          for (int c = 0; c < kPageColumns; ++c) {
            text += static_cast<char>(cellAt(terminal, row, c).glyph);
          }
          while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
          for (const char glyph : text) {
            ASSERT_TRUE(static_cast<unsigned char>(glyph) >= 0x20 && glyph != 0x7F) << name;
          }
          rows.push_back(text + "\r\n");
        }
        while (!rows.empty() && rows.back() == "\r\n") rows.pop_back();
        ASSERT_GT(rows.size(), 10u) << name;
        std::string expected;
        for (const std::string& row : rows) expected += row;
        EXPECT_EQ(readFile(dir.file(name + ".txt")), utf8 ? otherUtf8(expected) : expected)
            << board << " " << name << (utf8 ? " in UTF-8" : "");
        ++bulletins;
      }
    }
  }
  EXPECT_EQ(bulletins, 2 * 2 * 13);  // each board's 13 bulletins, in both encodings
}

}  // namespace
}  // namespace kiv::test
