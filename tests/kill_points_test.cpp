// A run killed at each of the calls that write its files (the process's end
// at every prefix of its operations): every file it writes is old or new,
// whole, and the next run ends as a clean run would, whatever it does next.
// The kill comes from strace, on entering the call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// The calls that change a file, a name or what is on the disk.
const char* const kWritingCalls[] = {"write", "pwrite64", "ftruncate", "fallocate", "fdatasync",
                                     "fsync", "linkat",   "renameat",  "unlinkat"};

class KillPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!straceCanWatch(why)) GTEST_SKIP() << why;
    writeFile(dir.file("KIV.CFG"), "\r\n");
    writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 3, 10, 2}, {"BO", 1, 20, 5}}));
    writeFile(dir.file("KIVDLK1.ANS"), "header\r\n");
    writeFile(dir.file("KIVDLK2.ANS"), "! @   #\r\n");
    writeFile(dir.file("KIVDLK3.ANS"), "footer\r\n");
    ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0755), 0);
  }
  RunOptions options(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    // The leak checker of a sanitized build cannot work under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    o.environment = {
        "TMPDIR=" + dir.file("tmp"),
        std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0"};
    return o;
  }
  // How many times a clean run makes each writing call.
  std::map<std::string, int> callsOf(const std::string& program, std::vector<std::string> args) {
    RunOptions o = options(std::move(args));
    const std::string trace = dir.file(".trace");
    std::string calls;
    for (const char* call : kWritingCalls) calls += std::string(calls.empty() ? "" : ",") + call;
    o.tracer = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=" + calls};
    EXPECT_EQ(runProgram(program, dir.path, o).status, 0);
    std::map<std::string, int> counts;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t from = line.find_first_not_of(' ', line.find(' '));
      const std::size_t open = line.find('(');
      if (from == std::string::npos || open == std::string::npos) continue;
      ++counts[line.substr(from, open - from)];
    }
    std::remove(trace.c_str());
    return counts;
  }
  // The run, killed as it enters the n-th `call`.
  RunResult killedAt(const std::string& program, std::vector<std::string> args,
                     const std::string& call, int n) {
    RunOptions o = options(std::move(args));
    o.tracer = {"strace",
                "-f",
                "-qq",
                "-o",
                "/dev/null",
                "-e",
                "trace=" + call,
                "-e",
                "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
    return runProgram(program, dir.path, o);
  }
  // The run's own temporary files and journals, wherever it makes them.
  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    for (const std::string& where : {dir.path, dir.file("bull"), dir.file("tmp")}) {
      for (const std::string& name : TempDir::namesIn(where)) {
        if (name.starts_with(".kiv")) found.push_back(where + "/" + name);
      }
    }
    for (const std::string& name : TempDir::namesIn(dir.file("tmp"))) found.push_back(name);
    return found;
  }
  std::string why;
  TempDir dir;
};

// A bulletin written in place (it has a second hard link): killed anywhere,
// it is the old one or the new one once the next run has begun, though that
// run fails for want of its user file, and no journal or temporary file is
// left.
TEST_F(KillPoints, ABulletinWrittenInPlaceIsOldOrNewAfterTheNextRun) {
  const std::string bulletin = dir.file("bull/top.ans");
  const std::string old =
      "the bulletin of yesterday, longer than the new one: " + std::string(200, 'o') + "\r\n";
  writeFile(bulletin, old);
  ASSERT_EQ(link(bulletin.c_str(), dir.file("bull/link.ans").c_str()), 0);
  const std::vector<std::string> args = {"-q", "bull/top.ans", "2"};
  const std::map<std::string, int> calls = callsOf("kivdlk", args);
  const std::string fresh = readFile(bulletin);
  ASSERT_NE(fresh, old);
  int points = 0;
  for (const auto& [call, count] : calls) {
    for (int n = 1; n <= count; ++n, ++points) {
      const std::string at = call + " " + std::to_string(n);
      writeFile(bulletin, old);
      const RunResult killed = killedAt("kivdlk", args, call, n);
      EXPECT_EQ(killed.signal, SIGKILL) << at;
      ASSERT_EQ(rename(dir.file("USERS.DAT").c_str(), dir.file("USERS.OFF").c_str()), 0);
      const RunResult next = runProgram("kivdlk", dir.path, options(args));
      ASSERT_EQ(rename(dir.file("USERS.OFF").c_str(), dir.file("USERS.DAT").c_str()), 0);
      EXPECT_EQ(next.status, 1) << at;
      const std::string now = readFile(bulletin);
      EXPECT_TRUE(now == old || now == fresh) << at << ": " << now.size() << " bytes";
      EXPECT_EQ(readFile(dir.file("bull/link.ans")), now) << at;
      EXPECT_EQ(leftovers(), std::vector<std::string>{}) << at;
    }
  }
  EXPECT_GE(points, 6) << "the journal's writes, its syncs and the bulletin's";
  std::cout << "an in-place bulletin: " << points << " kill points\n";
}

// A month's roll-over of a history with a second hard link (a backup made
// with ln): killed anywhere, the history is the old one or the new one, the
// backup keeps the old one, and the next run rolls over as the clean run did
// and leaves no temporary file.
TEST_F(KillPoints, AHardLinkedHistoryIsOldOrNewAndTheNextRunRollsOver) {
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/month.ans 2 period=month\r\nkivdlk bull/last.ans 2 "
            "period=lastmonth\r\n");
  ASSERT_EQ(runProgram("kiv", dir.path, options({"-q", "--date=2025-01-05"})).status, 0);
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 3, 30, 2}, {"BO", 1, 25, 5}}));
  const std::string history = dir.file("KIVHIST.DAT");
  const std::string old = readFile(history);
  ASSERT_EQ(link(history.c_str(), dir.file("KIVHIST.LNK").c_str()), 0);
  const std::vector<std::string> args = {"-q", "--date=2025-02-01"};
  const std::string bulletins[] = {readFile(dir.file("bull/month.ans")),
                                   readFile(dir.file("bull/last.ans"))};
  // Each run starts from the board as it stands now.
  const auto reset = [&] {
    std::remove(history.c_str());
    std::remove(dir.file("KIVHIST.BAK").c_str());
    EXPECT_EQ(link(dir.file("KIVHIST.LNK").c_str(), history.c_str()), 0);
    writeFile(dir.file("bull/month.ans"), bulletins[0]);
    writeFile(dir.file("bull/last.ans"), bulletins[1]);
  };
  const std::map<std::string, int> calls = callsOf("kiv", args);
  const std::string fresh = readFile(history);
  const std::string month = readFile(dir.file("bull/month.ans"));
  ASSERT_NE(fresh, old);
  int points = 0;
  for (const auto& [call, count] : calls) {
    for (int n = 1; n <= count; ++n, ++points) {
      const std::string at = call + " " + std::to_string(n);
      reset();
      const RunResult killed = killedAt("kiv", args, call, n);
      EXPECT_EQ(killed.signal, SIGKILL) << at;
      const std::string now = readFile(history);
      EXPECT_TRUE(now == old || now == fresh) << at << ": " << now.size() << " bytes";
      EXPECT_EQ(readFile(dir.file("KIVHIST.LNK")), old) << at;
      const RunResult next = runProgram("kiv", dir.path, options(args));
      EXPECT_EQ(next.status, 0) << at << ": " << next.err;
      EXPECT_EQ(readFile(history), fresh) << at;
      EXPECT_EQ(readFile(dir.file("bull/month.ans")), month) << at;
      EXPECT_EQ(leftovers(), std::vector<std::string>{}) << at;
    }
  }
  EXPECT_GE(points, 6) << "the snapshot's writes, the header's, the syncs and the renames";
  std::cout << "a hard-linked history's roll-over: " << points << " kill points\n";
}

}  // namespace
}  // namespace kiv::test
