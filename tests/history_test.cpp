// The period lists, end to end. The proof is differential: a period job's
// bulletin equals the bulletin that its program writes, with the same
// templates and count, for a user file whose records carry the same names and,
// as their counters, the differences that this test works out from its own
// bookkeeping of the history's rules, over dated runs on a changing board.
// Then the history's safety: a break, failed writes, damage, and runs that
// come together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_file.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

namespace chr = std::chrono;

const std::vector<std::string> kPrograms = statisticPrograms();
const char* const kKinds[] = {"day", "week", "month", "year"};
constexpr int kKindCount = 4;

// --- The test's own reading of the rules -------------------------------------

chr::year_month_day dateOf(const std::string& text) {
  return chr::year_month_day{chr::year{std::stoi(text.substr(0, 4))},
                             chr::month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                             chr::day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
}

// The first day of the period of kind k (day, week, month, year) holding the
// date, as days since 1970.
long periodStart(int k, const std::string& date) {
  const chr::year_month_day ymd = dateOf(date);
  const chr::sys_days day{ymd};
  switch (k) {
    case 0:
      return static_cast<long>(day.time_since_epoch().count());
    case 1: {
      const unsigned fromMonday = chr::weekday{day}.iso_encoding() - 1;
      return static_cast<long>((day - chr::days{fromMonday}).time_since_epoch().count());
    }
    case 2:
      return static_cast<long>(
          chr::sys_days{ymd.year() / ymd.month() / 1}.time_since_epoch().count());
    default:
      return static_cast<long>(chr::sys_days{ymd.year() / 1 / 1}.time_since_epoch().count());
  }
}

// The name as the system sees it: the first min(length, 36) of the 36 bytes.
std::string seenName(const FixtureUser& u) {
  const std::size_t length =
      u.nameLength >= 0 ? static_cast<std::size_t>(u.nameLength) : u.name.size();
  std::string bytes = u.name.substr(0, 36);
  bytes.resize(36, '~');
  return bytes.substr(0, std::min<std::size_t>(length, 36));
}

// Each record of `now` less its base: zero where the base has no record of
// that number or another name there, and the counter itself where it fell.
std::vector<FixtureUser> differences(const std::vector<FixtureUser>& now,
                                     const std::vector<FixtureUser>& base) {
  std::vector<FixtureUser> out = now;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (i >= base.size() || seenName(base[i]) != seenName(now[i])) continue;
    const FixtureUser& b = base[i];
    FixtureUser& d = out[i];
    auto kilobytes = [](std::int32_t n, std::int32_t o) {
      return n >= o ? static_cast<std::int32_t>(static_cast<std::uint32_t>(n) -
                                                static_cast<std::uint32_t>(o))
                    : n;
    };
    auto count = [](std::uint16_t n, std::uint16_t o) {
      return n >= o ? static_cast<std::uint16_t>(n - o) : n;
    };
    d.uploadKb = kilobytes(now[i].uploadKb, b.uploadKb);
    d.downloadKb = kilobytes(now[i].downloadKb, b.downloadKb);
    d.calls = count(now[i].calls, b.calls);
    d.posts = count(now[i].posts, b.posts);
  }
  return out;
}

std::vector<FixtureUser> nobody(std::vector<FixtureUser> users) {
  for (FixtureUser& u : users) u.uploadKb = u.downloadKb = u.calls = u.posts = 0;
  return users;
}

struct Snapshot {
  long start = 0;
  std::vector<FixtureUser> users;
};

// The history as the rules keep it, and the user files that each period's
// lists are made from.
struct Bookkeeping {
  std::optional<Snapshot> current[kKindCount];
  std::optional<Snapshot> previous[kKindCount];
  bool clockWentBack = false;
  bool started[kKindCount] = {};

  // Runs the rules for a run on `date` over `users`; fills what each period
  // and each last period ranks.
  void run(const std::string& date, const std::vector<FixtureUser>& users,
           std::vector<FixtureUser> (&thisPeriod)[kKindCount],
           std::vector<FixtureUser> (&lastPeriod)[kKindCount]) {
    clockWentBack = false;
    for (int k = 0; k < kKindCount; ++k) {
      const long start = periodStart(k, date);
      started[k] = !current[k];
      const bool rolls = !current[k] || start > current[k]->start;
      if (current[k] && start < current[k]->start) clockWentBack = true;
      if (rolls) {
        thisPeriod[k] = nobody(users);
        lastPeriod[k] = current[k] ? differences(users, current[k]->users) : nobody(users);
        previous[k] = current[k];
        current[k] = Snapshot{start, users};
      } else {
        thisPeriod[k] = differences(users, current[k]->users);
        lastPeriod[k] =
            previous[k] ? differences(current[k]->users, previous[k]->users) : nobody(users);
      }
    }
  }
};

// --- The board ---------------------------------------------------------------

// Enough users that the snapshots are read in many blocks; those whom the
// nights change are among the best, so that the lists show them.
std::vector<FixtureUser> firstUsers(std::mt19937& random) {
  std::vector<FixtureUser> users;
  for (int i = 0; i < 1300; ++i) {
    FixtureUser u;
    u.name = "CALLER " + std::to_string(i) + std::string(random() % 30, 'X');
    if (i % 170 == 0) u.name = "GUEST";
    u.uploadKb = static_cast<std::int32_t>(random() % 50000);
    u.downloadKb = static_cast<std::int32_t>(random() % 50000);
    u.calls = static_cast<std::uint16_t>(random() % 3000);
    u.posts = static_cast<std::uint16_t>(random() % 3000);
    users.push_back(u);
  }
  for (int i : {3, 4, 7, 8, 1200, 1290}) {
    users[static_cast<std::size_t>(i)].uploadKb += 900000;
    users[static_cast<std::size_t>(i)].calls = static_cast<std::uint16_t>(9000 + i);
  }
  users[5].nameLength = 200;  // a length byte beyond the name's room
  users[9].name = std::string(36, 'W');
  users[11].calls = 65530;  // grows past 65535, which reads as a reset
  users[12].downloadKb = -7;
  return users;
}

void grow(std::vector<FixtureUser>& users, std::mt19937& random, int share) {
  for (FixtureUser& u : users) {
    if (static_cast<int>(random() % 100) >= share) continue;
    u.uploadKb += static_cast<std::int32_t>(random() % 900);
    u.downloadKb += static_cast<std::int32_t>(random() % 900);
    u.calls = static_cast<std::uint16_t>(u.calls + random() % 40);
    u.posts = static_cast<std::uint16_t>(u.posts + random() % 20);
  }
}

// One dated run of the sequence, after a change of the board.
struct Night {
  const char* date;
  const char* change;
  void (*apply)(std::vector<FixtureUser>& users, std::mt19937& random);
};

const Night kNights[] = {
    {"2024-12-28", "the first night", [](std::vector<FixtureUser>&, std::mt19937&) {}},
    {"2024-12-29", "counters grow",
     [](std::vector<FixtureUser>& u, std::mt19937& r) { grow(u, r, 60); }},
    {"2024-12-30", "a new ISO week, and a reset",
     [](std::vector<FixtureUser>& u, std::mt19937& r) {
       grow(u, r, 50);
       u[3].uploadKb = 4;
       u[3].calls = 1;
       u[4] = FixtureUser{u[4].name, 0, 0, 0, 0};
       u[1200].posts = 0;
     }},
    {"2024-12-31", "a record given to a new user",
     [](std::vector<FixtureUser>& u, std::mt19937& r) {
       grow(u, r, 50);
       u[7] = FixtureUser{"NEW ON RECORD 7", 120, 300, 2, 1};
       u[8].name = "RENAMED EIGHT";
       u[1290] = FixtureUser{"NEW ON RECORD 1290", 400000, 3000, 900, 90};
     }},
    {"2025-01-01", "a new month and year, the week goes on; users added",
     [](std::vector<FixtureUser>& u, std::mt19937& r) {
       grow(u, r, 40);
       for (int i = 0; i < 6; ++i) {
         u.push_back(FixtureUser{"NEWCOMER " + std::to_string(i), 50 * i, 70 * i,
                                 static_cast<std::uint16_t>(i), 1});
       }
     }},
    {"2025-01-02", "users removed",
     [](std::vector<FixtureUser>& u, std::mt19937& r) {
       u.resize(u.size() - 9);
       grow(u, r, 70);
     }},
    {"2025-01-02", "the same day again",
     [](std::vector<FixtureUser>& u, std::mt19937& r) { grow(u, r, 30); }},
    {"2025-03-15", "a missed month",
     [](std::vector<FixtureUser>& u, std::mt19937& r) { grow(u, r, 80); }},
    {"2025-03-10", "the clock goes back",
     [](std::vector<FixtureUser>& u, std::mt19937& r) { grow(u, r, 50); }},
    {"2025-03-16", "the clock goes on",
     [](std::vector<FixtureUser>& u, std::mt19937& r) {
       grow(u, r, 50);
       u[11].calls = static_cast<std::uint16_t>(u[11].calls + 30);
     }},
    {"2026-01-05", "a new year after months missed",
     [](std::vector<FixtureUser>& u, std::mt19937& r) { grow(u, r, 90); }},
};

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir.file("bull").c_str(), 0755);
    mkdir(dir.file("expect").c_str(), 0755);
    for (const std::string& program : kPrograms) {
      std::string stem(program);
      for (char& c : stem) c = static_cast<char>(c - 'a' + 'A');
      templates(stem, "all time");
    }
    writeFile(dir.file("KIVEXCL.TXT"), "guest\r\n");
    writeFile(dir.file("expect/KIVEXCL.TXT"), "guest\r\n");
    writeFile(dir.file("expect/KIV.CFG"), "\r\n");
  }
  // The templates of a stem, in the board and in the board of expectations.
  void templates(const std::string& stem, const std::string& title) {
    for (const std::string& at : {dir.path, dir.file("expect")}) {
      writeFile(at + "/" + stem + "1.ANS", "\x1b[1m" + stem + " " + title + "\x1b[0m\r\n");
      writeFile(at + "/" + stem + "2.ANS", "! @{          }" + std::string(25, '.') + "#\r\n");
      writeFile(at + "/" + stem + "3.ANS", "-- " + stem + "\r\n");
    }
  }
  RunResult run(const std::string& program, std::vector<std::string> args,
                RunOptions options = {}) {
    options.args = std::move(args);
    options.console = ConsoleKind::None;
    return runProgram(program, dir.path, options);
  }
  // The bulletin that `program` writes for `users` as its own, with the
  // job's templates and count.
  std::string expected(const std::string& program, const std::vector<FixtureUser>& users,
                       const std::string& stem, int count) {
    const std::string file = userFile(users);
    if (file != lastExpected_) writeFile(dir.file("expect/USERS.DAT"), file);
    lastExpected_ = file;
    RunOptions options;
    options.console = ConsoleKind::None;
    options.args = {"-q", "OWN.ANS", std::to_string(count)};
    if (!stem.empty()) options.args.insert(options.args.begin(), "--templates=" + stem);
    const RunResult r = runProgram(program, dir.file("expect"), options);
    EXPECT_EQ(r.status, 0) << r.err;
    return readFile(dir.file("expect/OWN.ANS"));
  }
  std::string history() { return readFile(dir.file("KIVHIST.DAT")); }
  TempDir dir;

 private:
  std::string lastExpected_;
};

struct PeriodJob {
  std::string program;
  int kind;
  bool last;
  std::string stem;  // empty: the program's own templates
  int count;
  std::string bulletin;
};

TEST_F(History, EveryPeriodListIsItsProgramsListOfTheDifferences) {
  // Every program for every period, in two job lists: the periods so far,
  // and the last periods. Half the jobs have templates of their own.
  std::vector<PeriodJob> jobs;
  for (int p = 0; p < static_cast<int>(kPrograms.size()); ++p) {
    for (int k = 0; k < kKindCount; ++k) {
      for (bool last : {false, true}) {
        PeriodJob job{
            kPrograms[static_cast<std::size_t>(p)], k, last, "", 3 + (p * 7 + k * 5) % 40, ""};
        if ((p + k) % 2 == 0) {
          job.stem = std::string(last ? "L" : "P") + std::to_string(p) + kKinds[k];
          templates(job.stem, std::string(last ? "last " : "this ") + kKinds[k]);
        }
        job.bulletin = "bull/" + job.program + (last ? "-last" : "-") + kKinds[k];
        jobs.push_back(job);
      }
    }
  }
  std::string lists[2] = {"\r\n", "\r\n"};
  for (const PeriodJob& job : jobs) {
    lists[job.last] += std::string(job.program) + " " + job.bulletin + " " +
                       std::to_string(job.count) + " period=" + (job.last ? "last" : "") +
                       kKinds[job.kind] + (job.stem.empty() ? "" : " templates=" + job.stem) +
                       "\r\n";
  }

  std::mt19937 random(21);
  std::vector<FixtureUser> users = firstUsers(random);
  Bookkeeping book;
  int night = 0;
  for (const Night& n : kNights) {
    n.apply(users, random);
    writeFile(dir.file("USERS.DAT"), userFile(users));
    std::vector<FixtureUser> thisPeriod[kKindCount];
    std::vector<FixtureUser> lastPeriod[kKindCount];
    book.run(n.date, users, thisPeriod, lastPeriod);

    // The two lists run one after the other on the same date, in turns
    // first: the one that comes second finds the roll-over made.
    std::string notices;
    for (int turn = 0; turn < 2; ++turn) {
      const int list = (turn + night) % 2;
      writeFile(dir.file("KIV.CFG"), lists[list]);
      const RunResult r = run("kiv", {"-q", std::string("--date=") + n.date});
      ASSERT_EQ(r.status, 0) << n.date << ": " << r.err;
      // The history's lines; the others warn of names too long for a template.
      for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos;
           at = end + 1) {
        const std::string line = r.err.substr(at, end + 1 - at);
        if (line.starts_with("kiv: KIVHIST.DAT: ")) notices += line;
      }
    }
    std::string expectedNotices;
    for (int k = 0; k < kKindCount; ++k) {
      if (!book.started[k]) continue;
      expectedNotices += std::string("kiv: KIVHIST.DAT: the ") + kKinds[k] +
                         "'s history starts today; this " + kKinds[k] + " counts from now\n";
    }
    if (book.clockWentBack) {
      const std::string warning =
          "kiv: KIVHIST.DAT: warning: the date 2025-03-10 lies before the history's day of "
          "2025-03-15; nothing rolls over\n";
      expectedNotices = warning + warning;
    }
    EXPECT_EQ(notices, expectedNotices) << n.date;

    // The jobs of one period together, so that each user file is made once.
    std::vector<const PeriodJob*> byPeriod;
    for (const PeriodJob& job : jobs) byPeriod.push_back(&job);
    std::stable_sort(byPeriod.begin(), byPeriod.end(), [](const PeriodJob* a, const PeriodJob* b) {
      return a->kind * 2 + a->last < b->kind * 2 + b->last;
    });
    for (const PeriodJob* period : byPeriod) {
      const PeriodJob& job = *period;
      const std::vector<FixtureUser>& counted =
          job.last ? lastPeriod[job.kind] : thisPeriod[job.kind];
      EXPECT_EQ(readFile(dir.file(job.bulletin)),
                expected(job.program, counted, job.stem, job.count))
          << n.date << " (" << n.change << "): " << job.program
          << " period=" << (job.last ? "last" : "") << kKinds[job.kind];
    }

    // A program of its own, with --period, reads and keeps the same history.
    const PeriodJob& own = jobs[static_cast<std::size_t>(night * 5) % jobs.size()];
    std::vector<std::string> args = {
        "-q", std::string("--date=") + n.date,
        std::string("--period=") + (own.last ? "last" : "") + kKinds[own.kind], "SOLO.ANS",
        std::to_string(own.count)};
    if (!own.stem.empty()) args.insert(args.begin(), "--templates=" + own.stem);
    const std::string before = history();
    const RunResult solo = run(own.program, args);
    ASSERT_EQ(solo.status, 0) << solo.err;
    EXPECT_EQ(readFile(dir.file("SOLO.ANS")), readFile(dir.file(own.bulletin))) << n.date;
    EXPECT_EQ(history(), before) << n.date;
    ++night;
  }
}

TEST_F(History, AUserFileWithoutUsersKeepsTheHistoryWhole) {
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk bull/month.ans 3 period=month\r\n");
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 5}, {"BO", 0, 9}}));
  const char* const nights[] = {"--date=2025-01-01", "--date=2025-01-02", "--date=2025-02-01",
                                "--date=2025-02-02"};
  for (int night = 0; night < 4; ++night) {
    // No users on the second and third nights: the month's snapshot is read
    // whole all the same, and the next one holds nobody.
    writeFile(
        dir.file("USERS.DAT"),
        userFile(night == 1 || night == 2 ? std::vector<FixtureUser>{}
                                          : std::vector<FixtureUser>{{"ANN", 0, 5}, {"BO", 0, 9}}));
    const RunResult r = run("kiv", {"-q", nights[night]});
    EXPECT_EQ(r.status, 0) << nights[night] << ": " << r.err;
  }
  // Against a snapshot of nobody, all of the users' counters are the month's.
  EXPECT_EQ(readFile(dir.file("bull/month.ans")),
            expected("kivdlk", {{"ANN", 0, 5}, {"BO", 0, 9}}, "", 3));
}

// --- The history's safety ----------------------------------------------------

// A board with a job of a period and one of all time, and its history.
class SafeHistory : public History {
 protected:
  void SetUp() override {
    History::SetUp();
    std::vector<FixtureUser> users;
    for (int i = 0; i < 80000; ++i) {
      users.push_back({std::string("U").append(std::to_string(i % 500)), i % 977, i % 1013,
                       static_cast<std::uint16_t>(i % 89), 1});
    }
    writeFile(dir.file("USERS.DAT"), userFile(users));
    writeFile(dir.file("KIV.CFG"),
              "\r\nkivdlk bull/month.ans 5 period=month\r\nkivdlk bull/last.ans 5 "
              "period=lastmonth\r\nkivulk bull/all.ans 5\r\n");
    const RunResult first = run("kiv", {"-q", "--date=2025-01-05"});
    ASSERT_EQ(first.status, 0) << first.err;
    for (const char* name : {"bull/month.ans", "bull/last.ans", "bull/all.ans"}) {
      writeFile(dir.file(name), "earlier");
    }
    before = history();
    names = dir.names();
  }
  bool bulletinKept(const char* name) { return readFile(dir.file(name)) == "earlier"; }
  // The board's names once a run has replaced the history: the one it
  // replaced is kept beside it.
  std::vector<std::string> namesWithBackup() {
    std::vector<std::string> all = names;
    all.push_back("KIVHIST.BAK");
    std::sort(all.begin(), all.end());
    return all;
  }
  std::string backup() { return readFile(dir.file("KIVHIST.BAK")); }
  std::string before;
  std::vector<std::string> names;
};

// Spelled in other letters, the history and its backup are the board's own,
// found and kept under their names; none is made beside them.
TEST_F(SafeHistory, ItIsFoundWhateverTheCaseOfItsName) {
  ASSERT_EQ(std::rename(dir.file("KIVHIST.DAT").c_str(), dir.file("kivhist.dat").c_str()), 0);
  RunResult r = run("kiv", {"-q", "--date=2025-02-01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(bulletinKept("bull/month.ans"));
  EXPECT_EQ(readFile(dir.file("KIVHIST.BAK")), before);
  ASSERT_EQ(std::rename(dir.file("KIVHIST.BAK").c_str(), dir.file("KivHist.Bak").c_str()), 0);
  const std::string rolled = readFile(dir.file("kivhist.dat"));
  r = run("kiv", {"-q", "--date=2025-03-01"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("KivHist.Bak")), rolled);
  std::vector<std::string> expected = names;
  std::erase(expected, "KIVHIST.DAT");
  expected.push_back("KivHist.Bak");
  expected.push_back("kivhist.dat");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
}

TEST_F(SafeHistory, ABreakLeavesItAsItWas) {
  RunOptions options;
  options.args = {"--date=2025-02-01"};
  options.breakAt = BreakMoment::WhenBlocked;
  const RunResult r = runProgram("kiv", dir.path, options);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(history(), before);
  EXPECT_EQ(dir.names(), names);
  EXPECT_TRUE(bulletinKept("bull/month.ans"));
}

TEST_F(SafeHistory, AFailedWriteLeavesItAsItWasAndTheNextRunRollsOverAgain) {
  // The history, 5 MB, is larger than the run may write; the bulletins are not.
  RunOptions options;
  options.fileSizeLimit = 1 << 20;
  RunResult r = run("kiv", {"-q", "--date=2025-02-01"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kiv: KIVHIST.DAT: File too large\n");
  EXPECT_EQ(history(), before);
  EXPECT_EQ(dir.names(), names);
  EXPECT_FALSE(bulletinKept("bull/month.ans"));
  EXPECT_FALSE(bulletinKept("bull/all.ans"));

  if (systemCallsCanBeFailed()) {
    // Every sync fails: each bulletin's, then the history's. The bulletins
    // are made to differ from what the run writes, which would otherwise
    // leave them alone, unsynced, and are put back after it.
    const char* const bulletins[] = {"bull/month.ans", "bull/last.ans", "bull/all.ans"};
    std::string written[3];
    for (int i = 0; i < 3; ++i) {
      written[i] = readFile(dir.file(bulletins[i]));
      writeFile(dir.file(bulletins[i]), "earlier");
    }
    RunOptions failing;
    failing.failingCall = SYS_fdatasync;
    r = run("kiv", {"-q", "--date=2025-02-01"}, failing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kiv: KIV.CFG: line 2: bull/month.ans: Input/output error\n"
              "kiv: KIV.CFG: line 3: bull/last.ans: Input/output error\n"
              "kiv: KIV.CFG: line 4: bull/all.ans: Input/output error\n"
              "kiv: KIVHIST.DAT: Input/output error\n");
    EXPECT_EQ(history(), before);
    // Kept as the night before's just ahead of the commit that failed: a
    // second name of the history that stands.
    EXPECT_EQ(dir.names(), namesWithBackup());
    EXPECT_EQ(backup(), before);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(bulletinKept(bulletins[i])) << bulletins[i];
      writeFile(dir.file(bulletins[i]), written[i]);
    }
  }

  // The next run rolls over as the failed one would have.
  const std::string lastMonth = readFile(dir.file("bull/last.ans"));
  r = run("kiv", {"-q", "--date=2025-02-02"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(history(), before);
  EXPECT_EQ(readFile(dir.file("bull/last.ans")), lastMonth);
  HistoryHeader header;
  const std::string now = history();
  unsigned char bytes[kHistoryHeaderSize];
  std::copy(now.begin(), now.begin() + kHistoryHeaderSize, bytes);
  ASSERT_TRUE(decodeHistoryHeader(bytes, header));
  EXPECT_EQ(header.slotCount, 2);
  EXPECT_EQ(header.slots[findSlot(header, PeriodKind::Month, SnapshotRole::Current)].periodStart,
            20250201u);
  EXPECT_EQ(header.slots[findSlot(header, PeriodKind::Month, SnapshotRole::Previous)].periodStart,
            20250101u);
}

TEST_F(SafeHistory, ADamagedOneFailsEveryPeriodJobAndIsKept) {
  const std::size_t header = kHistoryHeaderSize;
  const std::size_t snapshot = 80000 * kSnapshotRecordSize;
  // A second month, so that the history holds a previous month too; the
  // night before's is kept beside it.
  ASSERT_EQ(run("kiv", {"-q", "--date=2025-02-03"}).status, 0);
  EXPECT_EQ(backup(), before);
  names = namesWithBackup();
  const std::string whole = history();
  ASSERT_EQ(whole.size(), header + 2 * snapshot);
  struct Case {
    const char* what;
    std::string bytes;
    const char* date;
  } cases[] = {
      {"a changed header", whole.substr(0, 20) + "X" + whole.substr(21), "2025-02-04"},
      {"a changed record of the current month",
       whole.substr(0, header + 1000) + "?" + whole.substr(header + 1001), "2025-02-04"},
      {"a changed record of the previous month",
       whole.substr(0, whole.size() - 5) + "!" + whole.substr(whole.size() - 4), "2025-02-04"},
      {"a changed record of the month that a roll-over drops",
       whole.substr(0, whole.size() - 5) + "!" + whole.substr(whole.size() - 4), "2025-03-01"},
      {"a byte short", whole.substr(0, whole.size() - 1), "2025-02-04"},
      {"a byte more", whole + "x", "2025-02-04"},
      {"nothing at all", "", "2025-02-04"},
      {"another file", std::string(4000, 'x'), "2025-02-04"},
  };
  const std::string damaged =
      ": KIVHIST.DAT: damaged (the history of the night before is in KIVHIST.BAK: copy it over "
      "the damaged one to go on from that night, or move both away to start the history again)\n";
  for (const Case& k : cases) {
    writeFile(dir.file("KIVHIST.DAT"), k.bytes);
    for (const char* name : {"bull/month.ans", "bull/last.ans", "bull/all.ans"}) {
      writeFile(dir.file(name), "earlier");
    }
    const RunResult r = run("kiv", {"-q", std::string("--date=") + k.date});
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.err, "kiv: KIV.CFG: line 2" + damaged + "kiv: KIV.CFG: line 3" + damaged) << k.what;
    EXPECT_EQ(history(), k.bytes) << k.what;
    EXPECT_TRUE(bulletinKept("bull/month.ans")) << k.what;
    EXPECT_TRUE(bulletinKept("bull/last.ans")) << k.what;
    EXPECT_FALSE(bulletinKept("bull/all.ans")) << k.what;
    EXPECT_EQ(dir.names(), names) << k.what;
  }
  // The night before's takes the damaged one's place, and the run goes on
  // from there.
  writeFile(dir.file("KIVHIST.DAT"), backup());
  const RunResult goneOn = run("kiv", {"-q", "--date=2025-02-04"});
  EXPECT_EQ(goneOn.status, 0) << goneOn.err;
  writeFile(dir.file("bull/month.ans"), "earlier");
  // The seven programs fail as kiv's jobs do, and without the night before's
  // the hint is to start again; one that is not a file fails by what it is.
  writeFile(dir.file("KIVHIST.DAT"), "");
  ASSERT_EQ(std::remove(dir.file("KIVHIST.BAK").c_str()), 0);
  RunResult r = run("kivdlk", {"-q", "--period=month", "bull/month.ans"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: KIVHIST.DAT: damaged (move it away to start the history again)\n");
  std::remove(dir.file("KIVHIST.DAT").c_str());
  ASSERT_EQ(mkdir(dir.file("KIVHIST.DAT").c_str(), 0755), 0);
  r = run("kivdlk", {"-q", "--period=month", "bull/month.ans"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: KIVHIST.DAT: not a regular file\n");
  EXPECT_TRUE(bulletinKept("bull/month.ans"));
}

// A damaged record of the snapshot that this month's list counts from fails
// the job, on a board with no job of last month to read that snapshot too.
TEST_F(SafeHistory, ADamagedBaseFailsAMonthsJobAlone) {
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/month.ans 5 period=month\r\nkivulk bull/all.ans 5\r\n");
  std::string damaged = history();
  damaged[kHistoryHeaderSize + 100 * kSnapshotRecordSize + 40] ^= 1;
  writeFile(dir.file("KIVHIST.DAT"), damaged);
  const RunResult r = run("kiv", {"-q", "--date=2025-01-06"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kiv: KIV.CFG: line 2: KIVHIST.DAT: damaged (move it away to start the history "
            "again)\n");
  EXPECT_TRUE(bulletinKept("bull/month.ans"));
  EXPECT_FALSE(bulletinKept("bull/all.ans"));
  EXPECT_TRUE(history() == damaged);
}

// Holds KIV.CFG's lock, as a run does, for the life of the object.
struct HeldLock {
  explicit HeldLock(const std::string& config) : fd(open(config.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd;
};

TEST_F(SafeHistory, TwoRunsAtOnceBothCompleteAndTheHistoryIsWhole) {
  // Both are started while the lock is held elsewhere, and race for it when
  // it is let go; the second finds the first one's roll-over made.
  HeldLock lock(dir.file("KIV.CFG"));
  std::vector<std::string> dates = {"--date=2025-02-01", "--date=2025-02-01"};
  writeFile(dir.file("KIV.CFG"),
            readFile(dir.file("KIV.CFG")) + "kivcal bull/week.ans 5 period=week\r\n");
  RunResult results[2];
  std::thread runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i] = std::thread([&, i] {
      results[i] = run("kiv", {"-q", dates[static_cast<std::size_t>(i)]});
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  lock.release();
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(results[0].status, 0) << results[0].err;
  EXPECT_EQ(results[1].status, 0) << results[1].err;
  EXPECT_EQ(results[0].err + results[1].err,
            "kiv: KIVHIST.DAT: the week's history starts today; this week counts from now\n");
  EXPECT_GT(results[0].seconds, 0.4);
  const RunResult after = run("kiv", {"-q", "--date=2025-02-02"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(dir.names(), namesWithBackup());
}

// The history is replaced whole, never written in place: a second name
// keeps the old one, as a backup made with ln should; where no new file can
// take its name, the jobs of a period fail and it stays as it was.
TEST_F(SafeHistory, ItIsNeverWrittenInPlace) {
  const std::string file = dir.file("KIVHIST.DAT");
  const std::string backup = dir.file("KIVHIST.LNK");
  ASSERT_EQ(link(file.c_str(), backup.c_str()), 0);
  RunResult r = run("kiv", {"-q", "--date=2025-02-01"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rolled = history();
  EXPECT_NE(rolled, before);
  EXPECT_EQ(readFile(backup), before);
  struct stat history, linked;
  ASSERT_EQ(stat(file.c_str(), &history), 0);
  ASSERT_EQ(stat(backup.c_str(), &linked), 0);
  EXPECT_NE(history.st_ino, linked.st_ino);
  ASSERT_EQ(std::remove(backup.c_str()), 0);

  for (const char* name : {"bull/month.ans", "bull/last.ans", "bull/all.ans"}) {
    writeFile(dir.file(name), "earlier");
  }
  const std::string immutable = "chattr +i '" + dir.path + "' 2>/dev/null";
  if (std::system(immutable.c_str()) != 0) {
    GTEST_SKIP() << "no directory here can be made to take no new file (chattr +i, as root)";
  }
  r = run("kiv", {"-q", "--date=2025-03-01"});
  const std::string mutable_ = "chattr -i '" + dir.path + "'";
  ASSERT_EQ(std::system(mutable_.c_str()), 0);
  const std::string reason =
      "KIVHIST.DAT: cannot be replaced whole: its directory takes no new file, or its owner "
      "cannot be given to one\n";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kiv: KIV.CFG: line 2: " + reason + "kiv: KIV.CFG: line 3: " + reason);
  EXPECT_EQ(readFile(file), rolled);
  EXPECT_EQ(dir.names(), namesWithBackup());
  EXPECT_TRUE(bulletinKept("bull/month.ans"));
  EXPECT_TRUE(bulletinKept("bull/last.ans"));
  EXPECT_FALSE(bulletinKept("bull/all.ans"));
}

// The history is made and replaced as a bulletin is: a link named
// KIVHIST.DAT may lead to a history kept elsewhere, but never to another of
// the board's files, nor out of the board's directory to a file that the run
// would make.
TEST_F(SafeHistory, ItIsNeverMadeThroughALinkToWhatNoRunMayWrite) {
  const std::string file = dir.file("KIVHIST.DAT");
  const TempDir outside;
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  ASSERT_EQ(rename(file.c_str(), dir.file("store/kept.dat").c_str()), 0);
  names = dir.names();
  struct Case {
    std::string target;
    std::string reason;
  } cases[] = {
      {"kivdlk4.ans", "names one of the board's templates; refused"},
      {outside.file("new.dat"), "a link to a file yet to be made in another directory; refused"},
      {"store/new.dat", "a link to a file yet to be made in another directory; refused"},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(symlink(k.target.c_str(), file.c_str()), 0);
    const RunResult r = run("kiv", {"-q", "--date=2025-02-01"});
    const std::string line = ": KIVHIST.DAT: " + k.reason + "\n";
    EXPECT_EQ(r.status, 1) << k.target;
    EXPECT_EQ(r.err, "kiv: KIV.CFG: line 2" + line + "kiv: KIV.CFG: line 3" + line) << k.target;
    EXPECT_EQ(std::remove(file.c_str()), 0);
    EXPECT_EQ(dir.names(), names) << k.target;
    EXPECT_TRUE(bulletinKept("bull/month.ans")) << k.target;
  }
  EXPECT_EQ(TempDir::namesIn(outside.path), std::vector<std::string>{});
  EXPECT_EQ(TempDir::namesIn(dir.file("store")), std::vector<std::string>{"kept.dat"});
  ASSERT_EQ(symlink("store/kept.dat", file.c_str()), 0);
  const RunResult kept = run("kiv", {"-q", "--date=2025-02-01"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(readFile(dir.file("store/kept.dat")) != before);
  char target[64] = {};
  EXPECT_GT(readlink(file.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), "store/kept.dat");
}

// A run that keeps the history takes no date after today, which would move
// the history's periods there; a check takes any date, and so does a run
// without a job of a period.
TEST_F(SafeHistory, ADateToComeIsRefusedButByACheck) {
  const std::string reason =
      ": --date=2999-12-31 lies after today, and a run that keeps KIVHIST.DAT takes no later "
      "date (--check takes any, and writes nothing)\n";
  const RunResult r = run("kiv", {"-q", "--date=2999-12-31"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kiv" + reason);
  const RunResult program =
      run("kivdlk", {"-q", "--period=month", "--date=2999-12-31", "bull/month.ans", "5"});
  EXPECT_EQ(program.status, 2);
  EXPECT_EQ(program.err, "kivdlk" + reason);
  const RunResult check = run("kiv", {"--check", "--date=2999-12-31"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(history(), before);
  EXPECT_EQ(dir.names(), names);
  for (const char* name : {"bull/month.ans", "bull/last.ans", "bull/all.ans"}) {
    EXPECT_TRUE(bulletinKept(name)) << name;
  }
  writeFile(dir.file("KIV.CFG"), "\r\nkivulk bull/all.ans 5\r\n");
  const RunResult plain = run("kiv", {"-q", "--date=2999-12-31"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(bulletinKept("bull/all.ans"));
  EXPECT_EQ(history(), before);
}

TEST_F(SafeHistory, ARunWaitsTenSecondsForTheLockThenFails) {
  HeldLock lock(dir.file("KIV.CFG"));
  const RunResult r = run("kiv", {"-q", "--date=2025-02-01"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kiv: KIVHIST.DAT: another run is updating it\n");
  EXPECT_GE(r.seconds, 9.9);
  EXPECT_LT(r.seconds, 15);
  EXPECT_EQ(history(), before);
  EXPECT_TRUE(bulletinKept("bull/all.ans"));
  EXPECT_EQ(dir.names(), names);
  // A run of no period takes no lock.
  writeFile(dir.file("KIV.CFG"), "\r\nkivulk bull/all.ans 5\r\n");
  EXPECT_EQ(run("kiv", {"-q"}).status, 0);
}

}  // namespace
}  // namespace kiv::test
