// The sample boards as shipped: their art laid out as a caller's screen
// shows it, and their job list.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/terminal.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPrograms = statisticPrograms();

struct Strokes {
  bool up = false;
  bool down = false;
};

// The vertical strokes of a box-drawing glyph of code page 437 (0xB3 to
// 0xDA), single and double alike; on the plain-ASCII board '|' is a line and
// '+' a corner that may join either way.
Strokes strokesOf(unsigned char glyph, bool ascii) {
  if (ascii) return {glyph == '|', glyph == '|'};
  static constexpr const char* kUp =
      "\xB3\xB4\xB5\xB6\xB9\xBA\xBC\xBD\xBE\xC0\xC1\xC3\xC5\xC6\xC7"
      "\xC8\xCA\xCC\xCE\xCF\xD0\xD3\xD4\xD7\xD8\xD9";
  static constexpr const char* kDown =
      "\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBF\xC2\xC3\xC5\xC6"
      "\xC7\xC9\xCB\xCC\xCE\xD1\xD2\xD5\xD6\xD7\xD8\xDA";
  const auto in = [glyph](const char* set) {
    for (const char* c = set; *c != '\0'; ++c) {
      if (static_cast<unsigned char>(*c) == glyph) return true;
    }
    return false;
  };
  return {in(kUp), in(kDown)};
}

bool joins(unsigned char glyph, bool ascii, bool fromAbove) {
  if (ascii) return glyph == '|' || glyph == '+';
  const Strokes s = strokesOf(glyph, false);
  return fromAbove ? s.up : s.down;
}

// Every bulletin of each sample board, on an 80-column grid: each vertical
// stroke of a corner or a junction of the frame and of the column rules meets
// one in the row above or below it, and each plain vertical line meets one
// on at least one side, so that every rule stands in one column on every
// line.
TEST(SampleBoards, TheArtStandsInStraightColumns) {
  static Terminal terminal;
  for (const char* board : {"board", "board-ascii"}) {
    const bool ascii = std::string(board) == "board-ascii";
    TempDir dir;
    fs::copy(std::string(KIV_SOURCE_DIR) + "/examples/" + board, dir.path,
             fs::copy_options::recursive);
    // The programs' own templates, then those of the board's period lists.
    std::vector<std::pair<std::string, std::string>> lists;
    for (const std::string& program : kPrograms) lists.push_back({program, ""});
    for (const char* stem : {"ULMONTH", "ULLAST"}) lists.push_back({"kivulk", stem});
    for (const char* stem : {"DLMONTH", "DLLAST"}) lists.push_back({"kivdlk", stem});
    for (const char* stem : {"CLMONTH", "CLLAST"}) lists.push_back({"kivcal", stem});
    for (const auto& [program, stem] : lists) {
      for (const char* count : {"10", "100"}) {
        const std::string what = std::string(board) + " " + program + " " + stem + " " + count;
        RunOptions options;
        options.args = {"-q", "BULL.ANS", count};
        // A period list's templates are its period's: they name it.
        if (!stem.empty()) {
          options.args.insert(options.args.begin(), "--templates=" + stem);
          options.args.insert(options.args.begin(), stem.find("LAST") == std::string::npos
                                                        ? "--period=month"
                                                        : "--period=lastmonth");
        }
        ASSERT_EQ(runProgram(program, dir.path, options).status, 0) << what;
        startTerminal(terminal);
        feedTerminal(terminal, readFile(dir.file("BULL.ANS")));
        ASSERT_FALSE(terminal.overflowed) << what;
        const int rows = pageHeight(terminal);
        int strokes = 0;
        for (int r = 0; r < rows; ++r) {
          for (int c = 0; c < kPageColumns; ++c) {
            const unsigned char glyph = cellAt(terminal, r, c).glyph;
            const Strokes s = strokesOf(glyph, ascii);
            if (!s.up && !s.down) continue;
            ++strokes;
            const bool above = r > 0 && joins(cellAt(terminal, r - 1, c).glyph, ascii, false);
            const bool below = r + 1 < rows && joins(cellAt(terminal, r + 1, c).glyph, ascii, true);
            const bool line = glyph == '|' || glyph == 0xB3 || glyph == 0xBA;
            const bool joined = line ? above || below : (above || !s.up) && (below || !s.down);
            EXPECT_TRUE(joined) << what << ": row " << r + 1 << ", column " << c + 1
                                << " meets no rule " << (above ? "below" : "above");
          }
        }
        EXPECT_GE(strokes, 2) << what;  // a frame at least is there to be checked
      }
    }
  }
}

// kiv runs each board's night from its KIV.CFG: every bulletin it writes is
// the one the board comes with. It is the board's first night, so its
// month's lists start from it.
TEST(SampleBoards, KivWritesTheBulletinsTheBoardsComeWith) {
  for (const char* board : {"board", "board-ascii"}) {
    const std::string source = std::string(KIV_SOURCE_DIR) + "/examples/" + board;
    TempDir dir;
    fs::copy(source, dir.path, fs::copy_options::recursive);
    for (const std::string& name : TempDir::namesIn(dir.file("bull"))) {
      std::remove(dir.file("bull/" + name).c_str());
    }
    RunOptions options;
    options.args = {"-q", "--date=2026-12-01"};
    const RunResult r = runProgram("kiv", dir.path, options);
    EXPECT_EQ(r.status, 0) << board;
    EXPECT_EQ(r.err,
              "kiv: KIVHIST.DAT: the month's history starts today; this month counts from now\n")
        << board;
    const std::vector<std::string> shipped = TempDir::namesIn(source + "/bull");
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")), shipped) << board;
    EXPECT_GE(shipped.size(), 7u) << board;  // a job of each program at least
    for (const std::string& name : shipped) {
      EXPECT_TRUE(readFile(dir.file("bull/" + name)) == readFile(source + "/bull/" + name))
          << board << " " << name;
    }
  }
}

}  // namespace
}  // namespace kiv::test
