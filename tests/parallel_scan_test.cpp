// A user file scanned in parts, one thread each, gives every byte that a scan
// on one thread gives: the console, standard output, standard error, the exit
// status and every bulletin, for every program and for kiv, on boards whose
// equal values lie across the boundaries of the pieces that the threads take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/user_record.h"
#include "core/user_scan.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

const std::vector<std::string> kPrograms = statisticPrograms();

// The first user of each piece but the first when `users` users are scanned
// in `parts` parts: the first user whose record begins in the piece.
std::vector<int> boundaries(int users, int parts) {
  const std::uint64_t piece = scanPieceBytes(static_cast<std::uint64_t>(users), parts);
  std::vector<int> firsts;
  for (std::uint64_t k = 1;; ++k) {
    const std::uint64_t record = (k * piece + kRecordSize - 1) / kRecordSize;
    if (record >= static_cast<std::uint64_t>(users) + 2) break;
    firsts.push_back(static_cast<int>(record - 2));
  }
  return firsts;
}

// Users whose values tie across every boundary of the pieces of 2 to 8
// parts, for every program's statistic: near each boundary the download and
// the upload are a value shared by hundreds of users; the posts take 50
// values all through the file; the calls are 5 but for a few 6s spread over
// every piece. A GUEST
// stands at each boundary, and a named user near the first ones; both are
// excluded.
std::vector<FixtureUser> tiedUsers(int count) {
  std::vector<bool> nearBoundary(static_cast<std::size_t>(count), false);
  std::vector<bool> atBoundary(static_cast<std::size_t>(count), false);
  for (int parts = 2; parts <= kMaxScanThreads; ++parts) {
    for (const int b : boundaries(count, parts)) {
      atBoundary[static_cast<std::size_t>(b)] = true;
      for (int i = b - 40; i < b + 40; ++i) {
        if (i >= 0 && i < count) nearBoundary[static_cast<std::size_t>(i)] = true;
      }
    }
  }
  std::vector<FixtureUser> users;
  for (int i = 0; i < count; ++i) {
    FixtureUser u;
    u.name = std::string("USER ").append(std::to_string(i));
    if (atBoundary[static_cast<std::size_t>(i)]) u.name = "GUEST";
    const bool near = nearBoundary[static_cast<std::size_t>(i)];
    u.downloadKb = near ? 70000 : i % 97;
    u.uploadKb = near ? 65536 : (i * 31) % 1000;
    u.posts = static_cast<std::uint16_t>((i * 7919) % 50);
    u.calls = static_cast<std::uint16_t>(i % 997 == 0 ? 6 : 5);
    users.push_back(u);
  }
  return users;
}

struct Outcome {
  RunResult result;
  std::vector<std::string> bulletins;
};

class ParallelScan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& program : kPrograms) {
      std::string stem = program;
      for (char& c : stem) c = static_cast<char>(c - 'a' + 'A');
      writeFile(dir.file(stem + "1.ANS"), "\x1b[1m" + stem + "\x1b[0m\r\n");
      writeFile(dir.file(stem + "2.ANS"), "!. @{          }" + std::string(26, '.') + "#\r\n");
      writeFile(dir.file(stem + "3.ANS"), "-- end\r\n");
    }
    writeFile(dir.file("KIVEXCL.TXT"), "guest\r\nUSER 1340\r\n");
    mkdir(dir.file("bull").c_str(), 0755);
  }
  // The program's run, with KIV_THREADS as given ("" leaves it unset), and
  // the bulletins it wrote.
  Outcome run(const std::string& program, const std::string& threads) {
    RunOptions options;
    if (!threads.empty()) options.environment = {std::string(kThreadsSetting) + "=" + threads};
    std::vector<std::string> bulletins;
    if (program == "kiv") {
      std::string jobs = "\r\n";
      for (const std::string& p : kPrograms) {
        jobs += std::string(p) + " bull/" + p + ".ans 100\r\n";
        bulletins.push_back(std::string("bull/") + p + ".ans");
      }
      writeFile(dir.file("KIV.CFG"), jobs);
    } else {
      writeFile(dir.file("KIV.CFG"), "\r\n");
      options.args = {"BULL.ANS", "100"};
      bulletins.push_back("BULL.ANS");
    }
    Outcome o{runProgram(program, dir.path, options), {}};
    for (const std::string& b : bulletins) {
      struct stat st;
      o.bulletins.push_back(stat(dir.file(b).c_str(), &st) == 0 ? readFile(dir.file(b)) : "none");
      std::remove(dir.file(b).c_str());
    }
    return o;
  }
  TempDir dir;
};

TEST_F(ParallelScan, EveryByteIsTheOneAScanOnOneThreadGives) {
  // One user fewer than a scan in parts takes, the fewest it takes, and more.
  const int fewest = static_cast<int>((kParallelScanBytes + kRecordSize - 1) / kRecordSize);
  struct Size {
    int users;
    std::vector<std::string> threads;
  } sizes[] = {
      {fewest - 1, {"8"}},
      {fewest, {"2", "3", "8", ""}},
      {fewest + 4099, {"5", "7", ""}},
  };
  std::vector<std::string> programs(std::begin(kPrograms), std::end(kPrograms));
  programs.push_back("kiv");
  for (const Size& size : sizes) {
    writeFile(dir.file("USERS.DAT"), userFile(tiedUsers(size.users)));
    for (const std::string& program : programs) {
      const Outcome one = run(program, "1");
      ASSERT_EQ(one.result.status, 0) << program << one.result.err;
      // "CALCULATING" and a dot per user, then the ranking.
      ASSERT_EQ(one.result.console.find("\r\n"), 11 + static_cast<std::size_t>(size.users));
      for (const std::string& threads : size.threads) {
        const Outcome parts = run(program, threads);
        const std::string what = program + ", " + std::to_string(size.users) + " users, " +
                                 (threads.empty() ? "default" : threads) + " threads";
        EXPECT_EQ(parts.result.status, one.result.status) << what << ": " << parts.result.err;
        EXPECT_EQ(parts.result.console, one.result.console) << what;
        EXPECT_EQ(parts.result.out, one.result.out) << what;
        EXPECT_EQ(parts.result.err, one.result.err) << what;
        EXPECT_EQ(parts.bulletins, one.bulletins) << what;
      }
    }
  }
}

// The period lists, and the history they keep, are those of one thread too:
// each piece is read with its users' records of the month's snapshot, and
// theirs are written into the new one at their place.
TEST(ParallelHistory, PeriodListsAndTheHistoryAreThoseOfOneThread) {
  const int users = static_cast<int>((kParallelScanBytes + kRecordSize - 1) / kRecordSize) + 4099;
  std::vector<FixtureUser> board = tiedUsers(users);
  TempDir one, many;
  std::string jobs = "\r\n";
  for (const std::string& p : kPrograms) {
    for (const char* period : {"", " period=month", " period=lastmonth"}) {
      jobs += std::string(p) + " bull/" + p + (period[0] ? period + 8 : "") + ".ans 100" + period +
              "\r\n";
    }
  }
  for (const TempDir* dir : {&one, &many}) {
    for (const std::string& program : kPrograms) {
      std::string stem = program;
      for (char& c : stem) c = static_cast<char>(c - 'a' + 'A');
      writeFile(dir->file(stem + "1.ANS"), "\x1b[1m" + stem + "\x1b[0m\r\n");
      writeFile(dir->file(stem + "2.ANS"), "!. @{          }" + std::string(26, '.') + "#\r\n");
      writeFile(dir->file(stem + "3.ANS"), "-- end\r\n");
    }
    writeFile(dir->file("KIVEXCL.TXT"), "guest\r\n");
    writeFile(dir->file("KIV.CFG"), jobs);
    mkdir(dir->file("bull").c_str(), 0755);
  }
  const char* const nights[] = {"2025-01-01", "2025-01-20", "2025-02-01", "2025-02-02", "damaged"};
  for (int night = 0; night < 5; ++night) {
    // The board changes between nights: growth all through the file, a user
    // renamed and one reset at each piece's boundary.
    for (std::size_t i = 0; i < board.size(); i += 7) {
      board[i].uploadKb += static_cast<std::int32_t>(i % 1000);
      board[i].calls = static_cast<std::uint16_t>(board[i].calls + i % 5);
    }
    for (const int b : boundaries(users, 5)) {
      board[static_cast<std::size_t>(b + 1)].name = "RENAMED " + std::to_string(night);
      board[static_cast<std::size_t>(b - 1)].downloadKb = night;
    }
    const bool damaged = night == 4;
    for (const TempDir* dir : {&one, &many}) {
      writeFile(dir->file("USERS.DAT"), userFile(board));
      if (damaged) {
        // A record of the month's snapshot in the fourth piece's range.
        std::string history = readFile(dir->file("KIVHIST.DAT"));
        history[256 + 64 * static_cast<std::size_t>(boundaries(users, 5)[2] + 3) + 40] ^= 1;
        writeFile(dir->file("KIVHIST.DAT"), history);
      }
    }
    const std::string date = std::string("--date=") + (damaged ? "2025-02-03" : nights[night]);
    RunOptions options;
    options.args = {date};
    options.environment = {std::string(kThreadsSetting) + "=1"};
    const RunResult a = runProgram("kiv", one.path, options);
    options.environment = {std::string(kThreadsSetting) + "=5"};
    const RunResult b = runProgram("kiv", many.path, options);
    EXPECT_EQ(a.status, damaged ? 1 : 0) << nights[night] << ": " << a.err;
    EXPECT_EQ(b.status, a.status) << nights[night];
    EXPECT_EQ(b.console, a.console) << nights[night];
    EXPECT_EQ(b.err, a.err) << nights[night];
    EXPECT_EQ(readFile(many.file("KIVHIST.DAT")), readFile(one.file("KIVHIST.DAT")))
        << nights[night];
    for (const std::string& name : TempDir::namesIn(one.file("bull"))) {
      EXPECT_EQ(readFile(many.file("bull/" + name)), readFile(one.file("bull/" + name)))
          << nights[night] << ": " << name;
    }
    if (damaged) {
      EXPECT_NE(a.err.find("KIVHIST.DAT: damaged"), std::string::npos) << a.err;
    }
  }
  EXPECT_EQ(TempDir::namesIn(many.file("bull")), TempDir::namesIn(one.file("bull")));
}

}  // namespace
}  // namespace kiv::test
