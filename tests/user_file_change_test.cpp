// A user file that the board rewrites while a run reads it, end to end: the
// file is looked at again after each scan and scanned again while it
// changed, up to three scans; the bulletin is that of one state of the file,
// or a warning says that the ranking may mix two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/user_record.h"
#include "core/user_scan.h"
#include "tests/end_to_end.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

constexpr const char* kWarning =
    "kivdlk: USERS.DAT: warning: the user file changed while it was read; the ranking may mix "
    "old and new records\n";

// Holds every opening of one file by another process until `onOpen(file,
// opening, pid)` has run: `file` is the file, open for reading and writing,
// and `opening` counts the other process's openings from 1. The kernel's
// permission events for the file (fanotify) make the moment exact, whatever
// the timing; they need the privilege to watch.
class OpeningWatch {
 public:
  using OnOpen = std::function<void(int file, int opening, pid_t pid)>;
  bool start(const std::string& path, OnOpen onOpen, std::string& why) {
    watch_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDWR | O_LARGEFILE);
    if (watch_ < 0 ||
        fanotify_mark(watch_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
      why = std::string("the kernel's permission events for a file are not to be had: ") +
            std::strerror(errno);
      return false;
    }
    onOpen_ = std::move(onOpen);
    thread_ = std::thread([this] { answer(); });
    return true;
  }
  ~OpeningWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (watch_ >= 0) close(watch_);
  }

 private:
  void answer() {
    while (!stop_) {
      struct pollfd p = {watch_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t n = read(watch_, buffer, sizeof buffer);
      const std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
      for (std::size_t at = 0; at + sizeof(fanotify_event_metadata) <= got;) {
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer + at);
        if (event->event_len < sizeof(fanotify_event_metadata)) break;
        at += event->event_len;
        // The test's own openings pass, uncounted.
        if (event->pid != getpid()) onOpen_(event->fd, ++openings_, event->pid);
        const fanotify_response allow = {event->fd, FAN_ALLOW};
        EXPECT_EQ(write(watch_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
        close(event->fd);
      }
    }
  }
  int watch_ = -1;
  OnOpen onOpen_;
  std::atomic<bool> stop_{false};
  int openings_ = 0;
  std::thread thread_;
};

// Gives the user at `index` of the file `value` as the download.
void setDownload(int file, int index, std::int32_t value) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  const off_t at = static_cast<off_t>(
      (kSkippedRecords + static_cast<std::size_t>(index)) * kRecordSize + kDownloadKbOffset);
  ASSERT_EQ(pwrite(file, bytes, sizeof bytes, at), 4);
}

class UserFileChange : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("KIV.CFG"), "\r\n");
    writeFile(dir.file("KIVDLK1.ANS"), "header\r\n");
    writeFile(dir.file("KIVDLK2.ANS"), "! @" + std::string(20, ' ') + "#\r\n");
    writeFile(dir.file("KIVDLK3.ANS"), "footer\r\n");
  }
  // `count` users; the first, TOP, downloads `top`, the others 1 to 9.
  static std::vector<FixtureUser> users(std::size_t count, std::int32_t top) {
    std::vector<FixtureUser> all = {{"TOP", 0, top}};
    for (std::size_t i = 1; i < count; ++i) {
      all.push_back(
          {std::string("U").append(std::to_string(i)), 0, static_cast<std::int32_t>(1 + i % 9)});
    }
    return all;
  }
  // The bulletin of a run on a file that holds `state` throughout.
  std::string bulletinOf(const std::string& state) {
    writeFile(dir.file("USERS.DAT"), state);
    EXPECT_EQ(run().status, 0);
    return readFile(dir.file("BULL.ANS"));
  }
  RunResult run(RunOptions options = {}) {
    options.args = {"BULL.ANS", "3"};
    return runProgram("kivdlk", dir.path, options);
  }
  TempDir dir;
};

// The board changes TOP's download at chosen lookings of the file after a
// scan (the first opening is the scan's; the second, the look after it; and
// so on). The table gives where, and what the run makes of it.
TEST_F(UserFileChange, AFileChangedDuringAScanIsScannedAgain) {
  struct Case {
    const char* what;
    std::set<int> changedAt;  // the openings at which TOP's value changes
    bool shrinks = false;     // the file loses its last record at the second
    std::size_t users = 2000;
    std::vector<std::string> environment;
    std::int32_t top;  // TOP's download in the bulletin; 0: the earlier bulletin stays
    std::string err;
    int status = 0;
    int openings;  // how often the program opened the file
  } cases[] = {
      {"unchanged", {}, false, 2000, {}, 100, "", 0, 2},
      {"changed once", {2}, false, 2000, {}, 101, "", 0, 3},
      {"changed during two scans", {2, 3}, false, 2000, {}, 102, "", 0, 4},
      {"changed during every scan", {2, 3, 4}, false, 2000, {}, 102, kWarning, 0, 4},
      {"shrunk", {}, true, 2000, {}, 0, "kivdlk: USERS.DAT: shrank while it was read\n", 1, 2},
      // Above the size for a scan in parts, on three threads.
      {"changed once, in parts", {2}, false, 45000, {"KIV_THREADS=3"}, 101, "", 0, 3},
      {"changed during every scan, in parts",
       {2, 3, 4},
       false,
       45000,
       {"KIV_THREADS=3"},
       102,
       kWarning,
       0,
       4},
  };
  for (const Case& k : cases) {
    const std::string expected =
        k.top == 0 ? kEarlier : bulletinOf(userFile(users(k.users, k.top)));
    writeFile(dir.file("USERS.DAT"), userFile(users(k.users, 100)));
    writeFile(dir.file("BULL.ANS"), kEarlier);
    // Written by the watch's thread, read once the run is over.
    std::atomic<int> openings{0};
    std::int32_t changes = 0;
    OpeningWatch watch;
    std::string why;
    const bool watching = watch.start(
        dir.file("USERS.DAT"),
        [&](int file, int opening, pid_t) {
          openings = opening;
          // The n-th change gives TOP 100 + n.
          if (k.changedAt.count(opening) != 0) setDownload(file, 0, 100 + ++changes);
          if (k.shrinks && opening == 2) {
            EXPECT_EQ(
                ftruncate(file, static_cast<off_t>((kSkippedRecords + k.users - 1) * kRecordSize)),
                0);
          }
        },
        why);
    if (!watching) GTEST_SKIP() << why;
    RunOptions options;
    options.environment = k.environment;
    const RunResult r = run(options);
    EXPECT_EQ(r.status, k.status) << k.what;
    EXPECT_EQ(r.err, k.err) << k.what;
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), expected) << k.what;
    EXPECT_EQ(openings, k.openings) << k.what;
    // The dots of one scan alone.
    const std::string dots = "CALCULATING" + std::string(k.users, '.');
    EXPECT_EQ(r.console.substr(0, dots.size()), dots) << k.what;
    EXPECT_NE(r.console.substr(dots.size(), 1), ".") << k.what;
  }
}

// The board's history, read beside the user file, is read and written again
// with each scan: a user file that another file with fewer users replaces
// at the first look is scanned three times (the old file, then, its name
// now another's, the new one), and the bulletins and the new history are
// byte for byte those of a run on the new file alone.
TEST_F(UserFileChange, TheHistoryIsThatOfTheLastScan) {
  const std::string jobs = "\r\nkivdlk month.ans 3 period=month\r\nkivdlk all.ans 3\r\n";
  std::vector<FixtureUser> later = users(3000, 100);
  later.resize(2900);
  later[0].downloadKb = 300;
  const std::string files[2] = {userFile(users(3000, 100)), userFile(later)};
  const auto kiv = [](const TempDir& board, const char* date) {
    RunOptions options;
    options.args = {"-q", date};
    return runProgram("kiv", board.path, options);
  };
  TempDir alone;
  for (const char* name : {"KIVDLK1.ANS", "KIVDLK2.ANS", "KIVDLK3.ANS"}) {
    writeFile(alone.file(name), readFile(dir.file(name)));
  }
  for (const TempDir* board : {&dir, &alone}) {
    writeFile(board->file("KIV.CFG"), jobs);
    writeFile(board->file("USERS.DAT"), files[0]);
    const RunResult first = kiv(*board, "--date=2025-01-05");
    ASSERT_EQ(first.status, 0) << first.err;
  }
  writeFile(alone.file("USERS.DAT"), files[1]);
  const RunResult expected = kiv(alone, "--date=2025-01-06");
  ASSERT_EQ(expected.status, 0) << expected.err;

  writeFile(dir.file("NEW.DAT"), files[1]);
  int openings = 0;
  OpeningWatch watch;
  std::string why;
  const bool watching = watch.start(
      dir.file("USERS.DAT"),
      [&](int, int, pid_t) {
        if (++openings == 2) {
          EXPECT_EQ(rename(dir.file("NEW.DAT").c_str(), dir.file("USERS.DAT").c_str()), 0);
        }
      },
      why);
  if (!watching) GTEST_SKIP() << why;
  const RunResult r = kiv(dir, "--date=2025-01-06");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* name : {"month.ans", "all.ans", "KIVHIST.DAT"}) {
    EXPECT_EQ(readFile(dir.file(name)), readFile(alone.file(name))) << name;
  }
  const RunResult next = kiv(dir, "--date=2025-01-07");
  EXPECT_EQ(next.status, 0) << next.err;
}

// A break while the file is scanned again ends the run as a break during the
// first scan does: exit 255 at once, the earlier bulletin kept.
TEST_F(UserFileChange, ABreakDuringAScanAgainEndsTheRun) {
  for (const std::size_t users : {std::size_t{2000}, std::size_t{45000}}) {
    writeFile(dir.file("USERS.DAT"), userFile(this->users(users, 100)));
    writeFile(dir.file("BULL.ANS"), kEarlier);
    OpeningWatch watch;
    std::string why;
    const bool watching = watch.start(
        dir.file("USERS.DAT"),
        [&](int file, int opening, pid_t pid) {
          if (opening != 2) return;
          setDownload(file, 0, 500);
          kill(pid, SIGINT);
        },
        why);
    if (!watching) GTEST_SKIP() << why;
    RunOptions options;
    options.environment = {"KIV_THREADS=3"};
    const RunResult r = run(options);
    EXPECT_EQ(r.status, 255) << users;
    EXPECT_EQ(r.err, "") << users;
    EXPECT_EQ(r.console.substr(r.console.size() - 4), "^C\r\n") << users;
    EXPECT_EQ(r.console.find("TOP"), std::string::npos) << users;
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), kEarlier) << users;
  }
}

// A writer that rewrites a large file again and again while the run reads
// it, the length unchanged, from the moment the dots show the scan under way:
// the bulletin is that of a state the file stood in while a scan read it, or
// the warning says that it may mix states. The file goes through three
// states in turn, each with a user of its own at the front (100) and one late
// in the file (90), so that the bulletin's first two names tell which state
// each end of the file was read in. The writer goes front to back a piece at
// a time, and on a loaded machine it may be held between two pieces for
// longer than a scan takes: the file then stands still with the front of the
// next state over the back of the last, which is a state of the file too. A
// scan that read the front before a rewrite and the back after it gives a
// pair that the file never held, whether on one thread or in four parts.
TEST_F(UserFileChange, ABulletinIsOfOneStateOfARewrittenFileOrWarned) {
  constexpr std::size_t kUsers = 45000;
  constexpr int kStates = 3;
  constexpr std::size_t kPiece = 1 << 20;  // as a board's own program writes
  std::string states[kStates];
  for (int k = 0; k < kStates; ++k) {
    std::vector<FixtureUser> all = users(kUsers, 1);
    all[0] = {std::string("FRONT").append(std::to_string(k)), 0, 100};
    all[kUsers * 3 / 4] = {std::string("BACK").append(std::to_string(k)), 0, 90};
    states[k] = userFile(all);
  }
  // What a scan of a file that stands still can give: a state whole, or the
  // front of the next state over the back of this one.
  std::vector<std::string> bulletins;
  for (int k = 0; k < kStates; ++k) {
    const std::string& next = states[(k + 1) % kStates];
    bulletins.push_back(bulletinOf(states[k]));
    bulletins.push_back(bulletinOf(next.substr(0, kPiece) + states[k].substr(kPiece)));
  }
  for (const char* threads : {"KIV_THREADS=1", "KIV_THREADS=4"}) {
    writeFile(dir.file("USERS.DAT"), states[0]);
    std::thread writer;
    RunOptions options;
    options.environment = {threads};
    const int file = open(dir.file("USERS.DAT").c_str(), O_WRONLY);
    ASSERT_GE(file, 0);
    const auto rewrite = [&](int swap) {
      const std::string& state = states[swap % kStates];
      for (std::size_t at = 0; at < state.size(); at += kPiece) {
        const std::size_t n = std::min<std::size_t>(kPiece, state.size() - at);
        ASSERT_EQ(pwrite(file, state.data() + at, n, static_cast<off_t>(at)),
                  static_cast<ssize_t>(n));
      }
    };
    // The console is left unread once the dots begin: the scan waits on it.
    // The first swap is made while it waits, the others while it reads.
    options.whenBlocked = [&](pid_t) {
      rewrite(1);
      writer = std::thread([&] {
        for (int swap = 2; swap <= 6; ++swap) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          rewrite(swap);
        }
      });
    };
    const RunResult r = run(options);
    writer.join();
    close(file);
    EXPECT_EQ(r.status, 0) << threads << r.err;
    const std::string bulletin = readFile(dir.file("BULL.ANS"));
    if (r.err.empty()) {
      EXPECT_NE(std::find(bulletins.begin(), bulletins.end(), bulletin), bulletins.end())
          << threads << bulletin;
    } else {
      EXPECT_EQ(r.err, kWarning) << threads;
    }
  }
}

}  // namespace
}  // namespace kiv::test
