// The diagnostic that ends a failed run, end to end: a line of its own that
// names the file whole, and a hint where one helps.
#include "core/diagnostic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace kiv::test
