// Many runs against one bulletin: broken at random moments, or read by
// another process all the while. The bulletin is always whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

class Stress : public ::testing::Test {
 public:
  void SetUp() override {
    writeFile(dir.file("KIV.CFG"), "\r\n");
    std::vector<FixtureUser> users;
    for (int i = 0; i < 30000; ++i) users.push_back({"USER " + std::to_string(i), 0, i % 977});
    writeFile(dir.file("USERS.DAT"), userFile(users));
    writeFile(dir.file("KIVDLK1.ANS"), "\x1b[1mTOP\x1b[0m\r\n");
    writeFile(dir.file("KIVDLK2.ANS"), "!. @{          }..........................#\r\n");
    writeFile(dir.file("KIVDLK3.ANS"), "bye\r\n");
  }
  // The bulletin a whole run writes for this rank count.
  std::string plainBulletin(const std::string& count) {
    RunOptions options;
    options.args = {"PLAIN.ANS", count};
    const RunResult r = runProgram("kivdlk", dir.path, options);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string bytes = readFile(dir.file("PLAIN.ANS"));
    std::remove(dir.file("PLAIN.ANS").c_str());
    return bytes;
  }
  TempDir dir;
};

// Runs broken at random moments against BULL.ANS; the bulletin must always
// be the old one or the whole new one.
void breakStorm(Stress& test, const TempDir& dir, bool inPlace, int runs) {
  const std::string fresh = test.plainBulletin("100");
  const std::string old = "the bulletin of yesterday\r\n";
  writeFile(dir.file("BULL.ANS"), old);
  // A second hard link makes the bulletin be written in place: cut, then
  // copied into from its composition.
  if (inPlace) {
    ASSERT_EQ(link(dir.file("BULL.ANS").c_str(), dir.file("LINK.ANS").c_str()), 0);
  }
  const std::vector<std::string> names = dir.names();

  // A run takes about this long from its first console output to its end.
  const auto start = std::chrono::steady_clock::now();
  test.plainBulletin("100");
  const auto runUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();

  std::mt19937 random(20261223);
  std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, runUs + runUs / 2);
  int completed = 0, broken = 0;
  bool replaced = false;
  for (int i = 0; i < runs; ++i) {
    RunOptions options;
    options.args = {"BULL.ANS", "100"};
    options.breakAt = BreakMoment::AfterOutput;
    options.breakDelayUs = static_cast<int>(delay(random));
    const RunResult r = runProgram("kivdlk", dir.path, options);
    ASSERT_TRUE(r.status == 0 || r.status == 255) << "run " << i << ": " << r.status << r.err;
    (r.status == 0 ? completed : broken)++;
    const std::string now = readFile(dir.file("BULL.ANS"));
    if (now == fresh) replaced = true;
    ASSERT_TRUE(now == fresh || (!replaced && now == old)) << "run " << i << ", " << now.size();
    if (inPlace) {
      ASSERT_EQ(readFile(dir.file("LINK.ANS")), now);
    }
    ASSERT_EQ(dir.names(), names) << "run " << i;
  }
  // The breaks must have come both too late to stop a run and in time to,
  // or the storm tried only one of the two outcomes.
  EXPECT_GT(completed, 0) << "no run completed";
  EXPECT_GT(broken, 0) << "no run was broken off";
}

TEST_F(Stress, ABreakAtARandomMomentNeverLeavesAPartialBulletin) {
  breakStorm(*this, dir, false, 200);
}

TEST_F(Stress, ABreakNeverLeavesAPartialBulletinWrittenInPlace) {
  // A header large enough that the copy into the bulletin takes a while.
  writeFile(dir.file("KIVDLK1.ANS"), std::string(4 << 20, 'h'));
  breakStorm(*this, dir, true, 80);
}

// kiv's runs broken at random moments: a run leaves all of its bulletins or
// none, since a break that comes once the first has taken its old one's place
// no longer stops the others.
TEST_F(Stress, ABreakLeavesAllOfARunsBulletinsOrNone) {
  constexpr int kBulletins = 16;
  ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
  std::string jobs = "\r\n";
  for (int j = 0; j < kBulletins; ++j) jobs += "kivdlk b/" + std::to_string(j) + ".ans 100\r\n";
  writeFile(dir.file("KIV.CFG"), jobs);
  const std::string fresh = plainBulletin("100");
  const auto start = std::chrono::steady_clock::now();
  RunOptions whole;
  ASSERT_EQ(runProgram("kiv", dir.path, whole).status, 0);
  const auto runUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  std::mt19937 random(20261225);
  std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, runUs);
  int none = 0, all = 0;
  for (int i = 0; i < 150; ++i) {
    for (int j = 0; j < kBulletins; ++j)
      writeFile(dir.file("b/" + std::to_string(j) + ".ans"), "old");
    RunOptions options;
    options.breakAt = BreakMoment::AfterOutput;
    options.breakDelayUs = static_cast<int>(delay(random));
    const RunResult r = runProgram("kiv", dir.path, options);
    ASSERT_TRUE(r.status == 0 || r.status == 255) << "run " << i << ": " << r.status << r.err;
    int replaced = 0;
    for (int j = 0; j < kBulletins; ++j) {
      const std::string now = readFile(dir.file("b/" + std::to_string(j) + ".ans"));
      ASSERT_TRUE(now == "old" || now == fresh) << "run " << i << ", bulletin " << j;
      replaced += now == fresh;
    }
    ASSERT_TRUE(replaced == 0 || replaced == kBulletins) << "run " << i << ": " << replaced;
    (replaced == 0 ? none : all)++;
    // All replaced: the run completed, whatever came meanwhile.
    if (replaced == kBulletins) {
      EXPECT_EQ(r.status, 0) << "run " << i;
    }
    ASSERT_EQ(TempDir::namesIn(dir.file("b")).size(), static_cast<std::size_t>(kBulletins));
  }
  EXPECT_GT(all, 0) << "no run wrote its bulletins";
  EXPECT_GT(none, 0) << "no run was broken off before its bulletins";
}

// Reads the bulletin until told to stop; reports how many reads saw which.
struct Reader {
  Reader(const std::string& path, std::vector<std::string> allowed) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    stopPath = path + ".stop";
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      long reads = 0, bad = 0;
      while (access(stopPath.c_str(), F_OK) != 0) {
        std::ifstream f(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
        ++reads;
        bool known = false;
        for (const std::string& a : allowed) known = known || bytes == a;
        if (!known) ++bad;
      }
      const std::string report = std::to_string(reads) + " " + std::to_string(bad);
      (void)!write(fds[1], report.data(), report.size());
      _exit(0);
    }
    close(fds[1]);
    pipe_ = fds[0];
  }
  // Stops the reader; returns {reads, reads that saw no whole bulletin}.
  std::pair<long, long> stop() {
    writeFile(stopPath, "");
    char report[64] = {};
    const ssize_t n = read(pipe_, report, sizeof report - 1);
    close(pipe_);
    waitpid(pid, nullptr, 0);
    std::remove(stopPath.c_str());
    long reads = -1, bad = -1;
    if (n > 0) std::sscanf(report, "%ld %ld", &reads, &bad);
    return {reads, bad};
  }
  std::string stopPath;
  pid_t pid = -1;
  int pipe_ = -1;
};

TEST_F(Stress, AConcurrentReaderAlwaysSeesAWholeBulletin) {
  const std::string five = plainBulletin("5");
  const std::string fifty = plainBulletin("50");
  writeFile(dir.file("BULL.ANS"), five);
  Reader reader(dir.file("BULL.ANS"), {five, fifty});
  for (int i = 0; i < 200; ++i) {
    RunOptions options;
    options.args = {"BULL.ANS", i % 2 ? "5" : "50"};
    ASSERT_EQ(runProgram("kivdlk", dir.path, options).status, 0);
  }
  const auto [reads, bad] = reader.stop();
  std::cout << "concurrent reader: " << reads << " reads during 200 replacements, " << bad
            << " saw a partial bulletin\n";
  EXPECT_GT(reads, 200);
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace kiv::test
