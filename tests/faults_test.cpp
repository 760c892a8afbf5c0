// Faults from outside, end to end: each ends the run with status 1 and one
// diagnostic line, never a crash, and leaves an earlier bulletin as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

class Faults : public SmallBoard {
 protected:
  Faults() : SmallBoard("! @          #\r\n") {}
  void SetUp() override {
    SmallBoard::SetUp();
    writeFile(dir.file("BULL.ANS"), kEarlier);
  }
  RunResult run(RunOptions options = {}, const std::string& bulletin = "BULL.ANS") {
    if (options.args.empty()) options.args = {bulletin, "3"};
    return runProgram("kivdlk", dir.path, options);
  }
  void expectFailure(const RunResult& r, const std::string& diagnostic) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivdlk: " + diagnostic + "\n");
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), kEarlier);
    for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << name;
  }
};

TEST_F(Faults, AnInputThatIsADirectory) {
  for (const char* name : {"KIVDLK1.ANS", "KIVDLK2.ANS", "KIVDLK3.ANS", "KIV.CFG", "USERS.DAT"}) {
    SetUp();
    const std::string path = dir.file(name);
    const std::string bytes = readFile(path);
    std::remove(path.c_str());
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    const bool userFile = std::string(name) == "USERS.DAT";
    expectFailure(run(),
                  std::string(name) + (userFile ? ": not a regular file" : ": Is a directory"));
    rmdir(path.c_str());
    writeFile(path, bytes);
  }
}

TEST_F(Faults, AUserFileThatCannotBeTheOneMeant) {
  writeFile(dir.file("OTHER.DAT"), userFile({{"OTHER", 0, 99}}));
  const std::string users = readFile(dir.file("USERS.DAT"));
  // A NUL byte in the data path: no file has that name, and the diagnostic
  // shows it escaped.
  writeFile(dir.file("KIV.CFG"), std::string("OTHER.DAT\0data/\r\n", 18));
  expectFailure(run(), "OTHER.DAT\\x00data/USERS.DAT: No such file or directory");
  writeFile(dir.file("KIV.CFG"), "\r\n");
  // A FIFO is not waited on, and ranks nobody.
  std::remove(dir.file("USERS.DAT").c_str());
  ASSERT_EQ(mkfifo(dir.file("USERS.DAT").c_str(), 0644), 0);
  expectFailure(run(), "USERS.DAT: not a regular file");
}

TEST_F(Faults, APartialLastRecordIsNeverReadAndIsNoFailure) {
  writeFile(dir.file("USERS.DAT"),
            userFile({{"ANN", 0, 10}}) + userRecord({"CUT", 0, 99}).substr(0, 1000));
  const RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.console.substr(0, 12), "CALCULATING.");
  EXPECT_EQ(readFile(dir.file("BULL.ANS")).substr(0, 20), "header\r\n1 ANN       ");
}

// The position of the program's read offset in its user file.
long userFileOffset(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  long offset = -1;
  while (dirent* e = d ? readdir(d) : nullptr) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).ends_with("/USERS.DAT")) {
      std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
      std::string key;
      info >> key >> offset;
    }
  }
  if (d) closedir(d);
  return offset;
}

TEST_F(Faults, AUserFileThatShrinksWhileItIsRead) {
  const std::string users = dir.file("USERS.DAT");
  // Read on one thread, and in eight parts, one thread each.
  for (const char* threads : {"1", "8"}) {
    writeFile(users, userFile(std::vector<FixtureUser>(80000, {"U", 0, 1})));
    RunOptions options;
    options.environment = {std::string("KIV_THREADS=") + threads};
    long offset = -1;
    options.whenBlocked = [&](pid_t pid) {
      offset = userFileOffset(pid);
      ASSERT_GT(offset, 0);
      ASSERT_EQ(truncate(users.c_str(), offset + 5 * 1567), 0);
    };
    expectFailure(run(options), "USERS.DAT: shrank while it was read");
    EXPECT_GT(offset, 0) << threads;
  }
}

TEST_F(Faults, AConsoleWhoseTerminalHangsUpEndsTheRunLikeABreak) {
  writeFile(dir.file("USERS.DAT"), userFile(std::vector<FixtureUser>(80000, {"U", 0, 1})));
  RunOptions options;
  options.hangUpWhenBlocked = true;
  const RunResult r = run(options);
  EXPECT_EQ(r.status, 255);
  // The console's write may fail before the hangup's signal arrives.
  EXPECT_TRUE(r.err == "" || r.err == "kivdlk: console: Input/output error\n") << r.err;
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), kEarlier);
  for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << name;
}

TEST_F(Faults, AClosedStandardOutputForTheBulletin) {
  RunOptions options;
  options.args = {"", "3"};
  options.closeStandardOutput = true;
  expectFailure(run(options), "standard output: Bad file descriptor");
}

TEST_F(Faults, AWriteFailureOnADevice) {
  const RunResult r = run({}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: /dev/full: No space left on device\n");
}

// A file system of a few pages, mounted for one test where the machine lets
// the tests mount one.
struct SmallFileSystem {
  explicit SmallFileSystem(const std::string& where, const char* size = "size=256k") : path(where) {
    mkdir(path.c_str(), 0755);
    mounted = mount("kivtest", path.c_str(), "tmpfs", 0, size) == 0;
  }
  // Fills what room is left with the file `name`, but `room` bytes.
  void fill(const std::string& name, off_t room = 0) const {
    const int fd = open((path + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'f');
    off_t written = 0;
    for (ssize_t n = 1; fd >= 0 && n > 0; written += n > 0 ? n : 0) {
      n = write(fd, block.data(), block.size());
    }
    if (fd >= 0 && room > 0) {
      EXPECT_EQ(ftruncate(fd, written > room ? written - room : 0), 0);
    }
    if (fd >= 0) close(fd);
  }
  ~SmallFileSystem() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  std::string path;
  bool mounted = false;
};

TEST_F(Faults, AFullFileSystemKeepsTheEarlierBulletin) {
  SmallFileSystem small(dir.file("small"));
  if (!small.mounted) GTEST_SKIP() << "this machine lets no test mount a small file system";
  writeFile(small.path + "/BULL.ANS", kEarlier);
  writeFile(small.path + "/FILLER", std::string(256 * 1024 - 32 * 1024, 'f'));
  writeFile(dir.file("KIVDLK1.ANS"), std::string(100 * 1024, 'h'));
  const RunResult r = run({}, "small/BULL.ANS");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: small/BULL.ANS: No space left on device\n");
  EXPECT_EQ(readFile(small.path + "/BULL.ANS"), kEarlier);
  EXPECT_EQ(TempDir::namesIn(small.path), (std::vector<std::string>{"BULL.ANS", "FILLER"}));
}

// A bulletin written in place (it has a second hard link) on a full disk:
// where not even its journal fits, it is never touched; where the journal
// fits but the old length cannot be put back, the journal stays, and the
// next run puts the old bulletin back from it, whatever else it does.
// the room for the new content is set aside first, and where the file system
// cannot set it aside, what the copy overwrote is put back. kiv the same.
TEST_F(Faults, ABulletinWrittenInPlaceOnAFullDiskKeepsItsOldContent) {
  SmallFileSystem small(dir.file("M"), "size=64k");
  if (!small.mounted) GTEST_SKIP() << "this machine lets no test mount a small file system";
  writeFile(dir.file("KIVDLK1.ANS"), std::string(20 * 1024, 'h'));
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk M/top.ans 3\r\n");
  const std::string restored = ": No space left on device\n";
  struct Case {
    const char* how;
    std::vector<RunOptions::FailingCall> failing;
    std::string reason;
    bool kept;
    off_t room;  // left on the disk
  } cases[] = {
      {"room set aside", {}, restored, true, 0},
      {"no room set aside", {{SYS_fallocate, EOPNOTSUPP}}, restored, true, 0},
      {"no room for the journal",
       {{SYS_fallocate, EOPNOTSUPP}, {SYS_ftruncate, EIO}},
       restored,
       true,
       0},
      {"nor the old length put back",
       {{SYS_fallocate, EOPNOTSUPP}, {SYS_ftruncate, EIO}},
       ": No space left on device; the old bulletin could not be restored\n",
       false,
       8192},
  };
  for (const Case& k : cases) {
    if (!k.failing.empty() && !systemCallsCanBeFailed()) continue;  // said below
    for (const char* program : {"kivdlk", "kiv"}) {
      const std::string context = std::string(program) + ", " + k.how;
      std::remove((small.path + "/top2.ans").c_str());
      std::remove((small.path + "/fill").c_str());
      writeFile(small.path + "/top.ans", "OLD\n");
      ASSERT_EQ(link((small.path + "/top.ans").c_str(), (small.path + "/top2.ans").c_str()), 0);
      small.fill("fill", k.room);
      RunOptions options;
      options.args = {"-q"};
      if (std::string(program) == "kivdlk") options.args = {"-q", "M/top.ans", "3"};
      options.failingCalls = k.failing;
      const RunResult r = runProgram(program, dir.path, options);
      EXPECT_EQ(r.status, 1) << context;
      EXPECT_EQ(r.err, std::string(program) +
                           (std::string(program) == "kiv" ? ": KIV.CFG: line 2: " : ": ") +
                           "M/top.ans" + k.reason)
          << context;
      if (k.kept) {
        EXPECT_EQ(readFile(small.path + "/top.ans"), "OLD\n") << context;
      } else {
        // The journal stands; the next run puts the bulletin back, though
        // it fails for want of its user file.
        EXPECT_EQ(TempDir::namesIn(small.path).size(), 4u) << context;
        writeFile(dir.file("USERS.DAT.KEPT"), readFile(dir.file("USERS.DAT")));
        std::remove(dir.file("USERS.DAT").c_str());
        RunOptions next;
        next.args = options.args;
        const RunResult after = runProgram(program, dir.path, next);
        EXPECT_EQ(after.status, 1) << context;
        EXPECT_EQ(readFile(small.path + "/top.ans"), "OLD\n") << context;
        writeFile(dir.file("USERS.DAT"), readFile(dir.file("USERS.DAT.KEPT")));
        std::remove(dir.file("USERS.DAT.KEPT").c_str());
      }
      EXPECT_EQ(TempDir::namesIn(small.path),
                (std::vector<std::string>{"fill", "top.ans", "top2.ans"}))
          << context;
    }
  }
  if (!systemCallsCanBeFailed())
    GTEST_SKIP() << "only the room set aside tried: " << kNoFailingCalls;
}

}  // namespace
}  // namespace kiv::test
