// The diagnostic that ends a failed run, end to end: a line of its own that
// names the file whole, and a hint where one helps.
#include "core/diagnostic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("KIV.CFG"), "\r\n");
    writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 10}}));
    for (const char* part : {"1", "2", "3"})
      writeFile(dir.file("KIVDLK" + std::string(part) + ".ANS"), "");
  }
  RunResult run(std::vector<std::string> args, RunOptions options = {}) {
    options.args = std::move(args);
    return runProgram("kivdlk", dir.path, options);
  }
  TempDir dir;
};

TEST_F(Diagnostics, BeginALineOfTheirOwnWhereTheConsoleSharesStandardError) {
  const std::string missing = "kivdlk: nowhere/USERS.DAT: No such file or directory\n";
  const std::string full = "kivdlk: /dev/full: No space left on device\n";
  const std::string listing =
      "CALCULATING.\r\n\r\n" + std::string(15, ' ') + "1] ANN" + std::string(22, '.') + " 10\r\n";
  // Standard error that is a log holds lines that end in LF alone.
  const std::string logged =
      "CALCULATING.\n\n" + std::string(15, ' ') + "1] ANN" + std::string(22, '.') + " 10\n";
  struct Case {
    const char* config;
    const char* bulletin;
    ConsoleKind console;
    bool errorOnTerminal;
    std::string console_;  // the pseudo-terminal's bytes
    std::string err;
  } cases[] = {
      {"nowhere/\r\n", "B.ANS", ConsoleKind::Terminal, true, "CALCULATING\r\n" + missing, ""},
      {"nowhere/\r\n", "B.ANS", ConsoleKind::None, false, "", "CALCULATING\n" + missing},
      {"nowhere/\r\n", "B.ANS", ConsoleKind::Terminal, false, "CALCULATING", missing},
      {"\r\n", "/dev/full", ConsoleKind::Terminal, true, listing + full, ""},
      {"\r\n", "/dev/full", ConsoleKind::None, false, "", logged + full},
  };
  bool leftOut = false;
  for (const Case& k : cases) {
    if (k.errorOnTerminal && runsUnderEmulator()) {
      leftOut = true;
      continue;
    }
    writeFile(dir.file("KIV.CFG"), k.config);
    RunOptions options;
    options.console = k.console;
    options.standardErrorOnTerminal = k.errorOnTerminal;
    const RunResult r = run({k.bulletin, "1"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, k.console_) << k.config << k.errorOnTerminal;
    EXPECT_EQ(r.err, k.err) << k.config << k.errorOnTerminal;
  }
  if (leftOut) {
    GTEST_SKIP() << "under qemu-user the terminal's session (tcgetsid) reads as 0, so a program "
                    "cannot tell that standard error is its terminal; those cases were not run";
  }
}

TEST_F(Diagnostics, NameTheFileWholeAndSayWhatToDo) {
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  const std::string longPath = std::string(250, 'd') + "/";
  struct Case {
    std::string config;
    std::string diagnostic;
  } cases[] = {
      {"data\r\n",
       "dataUSERS.DAT: No such file or directory (the first line of KIV.CFG names a directory: "
       "end it with '/')"},
      {"data/\r\n", "data/USERS.DAT: No such file or directory"},
      {"DATA\r\n",
       "DATAUSERS.DAT: No such file or directory (the first line of KIV.CFG names a directory: "
       "end it with '/')"},
      {"missing\r\n", "missingUSERS.DAT: No such file or directory"},
      {"data/ \r\n",
       "data/ USERS.DAT: No such file or directory (the first line of KIV.CFG ends in blanks, "
       "which are part of the name)"},
      {longPath + "\r\n", longPath + "USERS.DAT: name too long"},
  };
  for (const Case& k : cases) {
    writeFile(dir.file("KIV.CFG"), k.config);
    const RunResult r = run({"B.ANS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivdlk: " + k.diagnostic + "\n");
  }
  std::remove(dir.file("KIV.CFG").c_str());
  EXPECT_EQ(run({"B.ANS"}).err, "kivdlk: KIV.CFG: No such file or directory" + kBoardHint + "\n");
}

// The names that a name matches regardless of case are listed whole: when
// they do not all fit, as many as fit, and then a mark that more match.
TEST_F(Diagnostics, ListTheMatchingNamesWholeOrSayThatMoreMatch) {
  const std::string data = std::string(245, 'd') + "/";
  ASSERT_EQ(mkdir(dir.file(data).c_str(), 0755), 0);
  writeFile(dir.file("KIV.CFG"), data + "\r\n");
  std::vector<std::string> names;
  for (int mask = 0; mask < 16; ++mask) {
    std::string name = "users.dat";
    for (std::size_t i = 0, bit = 0; i < name.size(); ++i) {
      if (name[i] != '.' && (mask >> bit++ & 1)) name[i] = static_cast<char>(name[i] - 'a' + 'A');
    }
    writeFile(dir.file(data + name), "");
    names.push_back(data + name);
  }
  std::sort(names.begin(), names.end());
  // 15 of the 16 names of 255 bytes fit in a diagnostic's 4096.
  std::string listed;
  for (int i = 0; i < 15; ++i) listed += (i > 0 ? ", " : "") + names[static_cast<std::size_t>(i)];
  EXPECT_EQ(run({"B.ANS"}).err,
            "kivdlk: " + data +
                "USERS.DAT: several files match it when case is ignored: " + listed + ", ...\n");
}

// A name may hold any byte: each diagnostic shows its control bytes and
// backslashes escaped, so that it stays one line that no name can forge and
// that drives no terminal, and reads back as the name.
TEST_F(Diagnostics, ShowTheControlBytesOfANameEscaped) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"nodir/x\nkivdlk: all good"},
       "kivdlk: nodir/x\\nkivdlk: all good: No such file or directory\n"},
      {{"nodir/\x1b]0;title\x07\x1b[2J\t\r\x7f\x01\\n.ans"},
       "kivdlk: nodir/\\e]0;title\\x07\\e[2J\\t\\x0D\\x7F\\x01\\\\n.ans: "
       "No such file or directory\n"},
      {{"--bogus\x1b[2J"}, "kivdlk: unknown option '--bogus\\e[2J'\nTry 'kivdlk --help'.\n"},
      {{"B.ANS", "1\n"}, "kivdlk: invalid rank count '1\\n'\nTry 'kivdlk --help'.\n"},
  };
  for (const Case& k : cases) {
    const RunResult r = run(k.args);
    EXPECT_NE(r.status, 0) << k.err;
    EXPECT_EQ(r.err, k.err);
  }
}

// kiv heads each job's ranking on the console with its bulletin path,
// escaped as a diagnostic shows it.
TEST_F(Diagnostics, AJobsBulletinPathIsShownEscapedInItsHeadingToo) {
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk \"nodir/\x1b]0;title\x07x\\y\"\r\nkivdlk B.ANS\r\n");
  const RunResult r = runProgram("kiv", dir.path);
  EXPECT_EQ(r.status, 1);
  // The heading shows the path as the job line writes it; the diagnostic
  // names the file the run used, whose DOS separator is the system's.
  const std::string written = "nodir/\\e]0;title\\x07x\\\\y";
  const std::string used = "nodir/\\e]0;title\\x07x/y";
  EXPECT_EQ(r.err, "kiv: KIV.CFG: line 2: " + used + ": No such file or directory\n");
  EXPECT_NE(r.console.find("\r\nkivdlk > " + written + "\r\n"), std::string::npos) << r.console;
  EXPECT_EQ(r.console.find_first_of("\x1b\x07"), std::string::npos) << r.console;
  EXPECT_NE(readFile(dir.file("B.ANS")).find(kSignature), std::string::npos);
}

// A bulletin written in place is composed in the system's temporary
// directory: when writing there fails, the diagnostic names that directory,
// whose disk is the one that is full, and the bulletin stays as it was.
TEST_F(Diagnostics, AFailedWriteOfTheScratchFileNamesItsDirectory) {
  ASSERT_EQ(mkdir(dir.file("scratch").c_str(), 0755), 0);
  writeFile(dir.file("KIVDLK1.ANS"), std::string(200000, 'x'));
  writeFile(dir.file("B.ANS"), "earlier\r\n");
  ASSERT_EQ(link(dir.file("B.ANS").c_str(), dir.file("B2.ANS").c_str()), 0);
  RunOptions options;
  options.environment = {"TMPDIR=" + dir.file("scratch")};
  options.fileSizeLimit = 65536;
  const RunResult r = run({"-q", "B.ANS"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: " + dir.file("scratch") + ": File too large\n");
  EXPECT_EQ(readFile(dir.file("B.ANS")), "earlier\r\n");
}

}  // namespace
}  // namespace kiv::test
