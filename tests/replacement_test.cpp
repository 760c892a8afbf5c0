// Where a bulletin goes and how it takes an earlier one's place, end to end:
// streamed targets, links, links planted by another user, the owner, the mode
// and the hard links of the file replaced, and a sync that fails.
#include "platform/replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "core/text_output.h"
#include "tests/end_to_end.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

const std::string kFresh = "header\r\n1 BO  \r\n2 ANN \r\nfooter\r\n" + kSignature;
// The call that renames the new bulletin over the old one.
#ifdef SYS_renameat
constexpr int kRenameCall = SYS_renameat;
#else
constexpr int kRenameCall = SYS_renameat2;
#endif
constexpr uid_t kNobody = 65534;

class Replacing : public SmallBoard {
 protected:
  void SetUp() override {
    SmallBoard::SetUp();
    board = dir.names();
  }
  RunResult run(const std::string& bulletin, RunOptions options = {}) {
    options.args = {bulletin, "2"};
    return runProgram("kivdlk", dir.path, options);
  }
  // A run as nobody, of a copy of the program that nobody can reach; the
  // test's directory must let nobody in.
  RunResult runAsNobody(const std::string& bulletin) {
    if (access(dir.file(".prog/kivdlk").c_str(), X_OK) != 0) {
      mkdir(dir.file(".prog").c_str(), 0755);
      writeFile(dir.file(".prog/kivdlk"), readFile(programPath("kivdlk")));
      chmod(dir.file(".prog/kivdlk").c_str(), 0755);
    }
    RunOptions options;
    options.unprivileged = true;
    options.executable = dir.file(".prog/kivdlk");
    return run(bulletin, options);
  }
  // Nothing but the board and these names, in the directory and `sub`.
  void expectOnly(std::vector<std::string> names, const std::string& sub = "") {
    std::vector<std::string> all = sub.empty() ? board : std::vector<std::string>{};
    all.insert(all.end(), names.begin(), names.end());
    std::sort(all.begin(), all.end());
    std::vector<std::string> now = TempDir::namesIn(sub.empty() ? dir.path : dir.file(sub));
    std::erase(now, ".prog");
    EXPECT_EQ(now, all) << sub;
  }
  // BULL.ANS holding the earlier bulletin, with a second name (LINK.ANS) when
  // it is to be written in place.
  void earlierBulletin(bool inPlace) {
    writeFile(dir.file("BULL.ANS"), kEarlier);
    std::remove(dir.file("LINK.ANS").c_str());
    if (inPlace) {
      ASSERT_EQ(link(dir.file("BULL.ANS").c_str(), dir.file("LINK.ANS").c_str()), 0);
    }
  }
  static bool root() { return geteuid() == 0; }
  std::vector<std::string> board;
};

struct stat statOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(Replacing, StreamedTargetsGetTheWholeBulletin) {
  ASSERT_EQ(mkfifo(dir.file("FIFO").c_str(), 0644), 0);
  ASSERT_EQ(symlink("FIFO", dir.file("TOFIFO.ANS").c_str()), 0);
  board = dir.names();
  for (const char* fifo : {"FIFO", "TOFIFO.ANS"}) {
    auto reader = std::async(std::launch::async, [&] { return readFile(dir.file("FIFO")); });
    const RunResult r = run(fifo);
    EXPECT_EQ(r.status, 0) << fifo << r.err;
    EXPECT_EQ(reader.get(), kFresh) << fifo;
  }
  const RunResult pipe = run("/dev/stdout");
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(pipe.out, kFresh);
  // A file, appended to at standard output's own offset.
  writeFile(dir.file("out.log"), "before\n");
  RunOptions toFile;
  toFile.outputFile = dir.file("out.log");
  EXPECT_EQ(run("/dev/stdout", toFile).status, 0);
  EXPECT_EQ(readFile(dir.file("out.log")), "before\n" + kFresh);
  RunOptions inherited;
  inherited.captureDescriptor3 = true;
  for (const char* fd3 : {"/dev/fd/3", "/proc/self/fd/3"}) {
    const RunResult r = run(fd3, inherited);
    EXPECT_EQ(r.status, 0) << fd3 << r.err;
    EXPECT_EQ(r.fd3, kFresh) << fd3;
  }
  expectOnly({"out.log"});
}

TEST_F(Replacing, ANameOfTheLongestLengthIsABulletin) {
  const std::string name(255, 'b');
  EXPECT_EQ(run(name).status, 0);
  EXPECT_EQ(readFile(dir.file(name)), kFresh);
  expectOnly({name});
}

TEST_F(Replacing, ALinkInASharedStickyDirectoryIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
  if (!root()) GTEST_SKIP() << "needs root to plant another user's link";
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(mkdir(dir.file("nobodys").c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.file("nobodys").c_str(), kNobody, kNobody), 0);
  const std::string target = dir.file("nobodys/TOP.ANS");
  const std::string unsafe =
      ": a link another user left in a shared sticky directory; not followed\n";
  struct Case {
    const char* link;
    const char* to;
    uid_t owner;
    bool asNobody;
    std::string err;  // empty: the link is followed
  } cases[] = {
      {"shared/top.ans", "../nobodys/TOP.ANS", kNobody, false, unsafe},
      {"shared/new.ans", "../nobodys/NEW.ANS", kNobody, false, unsafe},  // dangling
      {"shared/hop.ans", "top.ans", 0, false, unsafe},  // a trusted link to an untrusted one
      {"shared/top.ans", "../nobodys/TOP.ANS", kNobody, true, ""},
      {"shared/own.ans", "../nobodys/TOP.ANS", 0, false, ""},        // the directory's owner's
      {"shared/dir/TOP.ANS", "../nobodys", kNobody, false, unsafe},  // among the directories
  };
  for (const Case& k : cases) {
    writeFile(target, kEarlier);
    ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
    // The link is the path's first two components.
    const std::string path = k.link;
    const std::string link = dir.file(path.substr(0, path.find('/', path.find('/') + 1)));
    unlink(link.c_str());
    ASSERT_EQ(symlink(k.to, link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), k.owner, k.owner), 0);
    const RunResult r = k.asNobody ? runAsNobody(k.link) : run(k.link);
    if (k.err.empty()) {
      EXPECT_EQ(r.status, 0) << k.link << r.err;
      EXPECT_EQ(readFile(target), kFresh) << k.link;
      EXPECT_EQ(statOf(target).st_uid, kNobody);
    } else {
      EXPECT_EQ(r.status, 1) << k.link;
      EXPECT_EQ(r.err, "kivdlk: " + std::string(k.link) + k.err);
      EXPECT_EQ(readFile(target), kEarlier) << k.link;
    }
    EXPECT_EQ(access(dir.file("nobodys/NEW.ANS").c_str(), F_OK), -1);
  }
  expectOnly({"TOP.ANS"}, "nobodys");
}

// The system's own protection for links in sticky directories, switched off
// for one test where the test may, so that the programs' own rule shows.
struct UnprotectedLinks {
  UnprotectedLinks() {
    std::ifstream in(kSetting);
    in >> before;
    std::ofstream out(kSetting);
    out << "0\n";
  }
  ~UnprotectedLinks() {
    if (before.empty()) return;
    std::ofstream out(kSetting);
    out << before << "\n";
  }
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  std::string before;
};

// Every link that resolving a path meets is checked where it lies: one that
// another user planted in a shared sticky directory is refused whether it is
// typed, reached through a link of root's own, or met after "..".
TEST_F(Replacing, APlantedLinkIsRefusedWhereverTheWalkMeetsIt) {
  if (!root()) GTEST_SKIP() << "needs root to plant another user's link";
  UnprotectedLinks unprotected;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("s2").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir.file("s2").c_str(), 01777), 0);
  ASSERT_EQ(mkdir(dir.file("victim").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("victim/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("s2/evil").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("s2/evil").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink(dir.file("s2/evil").c_str(), dir.file("mine").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("s2/evil/sub").c_str(), dir.file("mine3").c_str()), 0);
  ASSERT_EQ(symlink("s2/evil/passwd", dir.file("mine4").c_str()), 0);
  ASSERT_EQ(symlink("../s2/evil", dir.file("victim/back").c_str()), 0);
  board = dir.names();
  const std::string unsafe =
      ": a link another user left in a shared sticky directory; not followed\n";
  for (const char* path : {"s2/evil/passwd", "mine/passwd", "mine3/../passwd", "mine4",
                           "./mine/sub/../passwd", "victim/back/passwd", "s2/../mine/passwd"}) {
    writeFile(dir.file("victim/passwd"), kEarlier);
    const RunResult r = run(path);
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.err, "kivdlk: " + std::string(path) + unsafe);
    EXPECT_EQ(readFile(dir.file("victim/passwd")), kEarlier) << path;
    expectOnly({"passwd", "sub", "back"}, "victim");
  }
  // Links of root's own, however many in a chain, are followed: up to the
  // system's limit of 40.
  for (int i = 1; i <= 41; ++i) {
    const std::string to = i == 1 ? "victim/passwd" : "chain" + std::to_string(i - 1);
    ASSERT_EQ(symlink(to.c_str(), dir.file("chain" + std::to_string(i)).c_str()), 0);
  }
  EXPECT_EQ(run("chain40").status, 0);
  EXPECT_EQ(readFile(dir.file("victim/passwd")), kFresh);
  const RunResult tooMany = run("chain41");
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_EQ(tooMany.err, "kivdlk: chain41: Too many levels of symbolic links\n");
}

// Bits beyond the permissions stay too: set-user-ID and set-group-ID.
TEST_F(Replacing, TheReplacementKeepsTheSetIdBits) {
  for (const mode_t mode : {mode_t{04755}, mode_t{02640}}) {
    const std::string bulletin = dir.file("BULL.ANS");
    writeFile(bulletin, kEarlier);
    ASSERT_EQ(chmod(bulletin.c_str(), mode), 0);
    const ino_t before = statOf(bulletin).st_ino;
    EXPECT_EQ(run("BULL.ANS").status, 0);
    EXPECT_EQ(readFile(bulletin), kFresh);
    EXPECT_NE(statOf(bulletin).st_ino, before);  // replaced, not written in place
    EXPECT_EQ(statOf(bulletin).st_mode & 07777, mode);
    expectOnly({"BULL.ANS"});
  }
}

TEST_F(Replacing, TheReplacementKeepsModeOwnerAndGroup) {
  if (!root()) GTEST_SKIP() << "needs root to give the bulletin another owner";
  const std::string bulletin = dir.file("BULL.ANS");
  writeFile(bulletin, kEarlier);
  ASSERT_EQ(chown(bulletin.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(bulletin.c_str(), 0640), 0);
  const ino_t before = statOf(bulletin).st_ino;
  EXPECT_EQ(run("BULL.ANS").status, 0);
  const struct stat after = statOf(bulletin);
  EXPECT_EQ(readFile(bulletin), kFresh);
  EXPECT_NE(after.st_ino, before);  // replaced, not written in place
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNobody);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  expectOnly({"BULL.ANS"});
}

// Each way to a bulletin written in place, completed and with a footer
// missing: the earlier bulletin is whole until the new one is.
TEST_F(Replacing, ABulletinWrittenInPlaceChangesOnlyOnceComposed) {
  if (!root()) GTEST_SKIP() << "needs root to run as another user";
  const std::string bulletin = dir.file("BULL.ANS");
  struct Case {
    const char* how;
    mode_t directoryMode;
    uid_t owner;  // of the bulletin
    bool hardLinked;
  } cases[] = {
      {"a directory that lets no file be made", 0555, kNobody, false},
      {"an owner that cannot be kept", 0777, 0, false},
      {"a second hard link", 0777, kNobody, true},
  };
  for (const Case& k : cases) {
    for (const bool footer : {false, true}) {
      ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
      unlink(dir.file("LINK.ANS").c_str());
      writeFile(bulletin, kEarlier);
      ASSERT_EQ(chown(bulletin.c_str(), k.owner, k.owner), 0);
      ASSERT_EQ(chmod(bulletin.c_str(), 0666), 0);
      if (k.hardLinked) {
        ASSERT_EQ(link(bulletin.c_str(), dir.file("LINK.ANS").c_str()), 0);
      }
      if (!footer) {
        ASSERT_EQ(rename(dir.file("KIVDLK3.ANS").c_str(), dir.file("F").c_str()), 0);
      }
      const ino_t inode = statOf(bulletin).st_ino;
      ASSERT_EQ(chmod(dir.path.c_str(), k.directoryMode), 0);
      const RunResult r = runAsNobody("BULL.ANS");
      ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
      if (!footer) {
        ASSERT_EQ(rename(dir.file("F").c_str(), dir.file("KIVDLK3.ANS").c_str()), 0);
      }
      const std::string expected = footer ? kFresh : kEarlier;
      EXPECT_EQ(r.status, footer ? 0 : 1) << k.how << r.err;
      if (!footer) {
        EXPECT_EQ(r.err, "kivdlk: KIVDLK3.ANS: No such file or directory\n") << k.how;
      }
      EXPECT_EQ(readFile(bulletin), expected) << k.how;
      if (k.hardLinked) {
        EXPECT_EQ(readFile(dir.file("LINK.ANS")), expected) << k.how;
      }
      const struct stat after = statOf(bulletin);
      EXPECT_EQ(after.st_ino, inode) << k.how;
      EXPECT_EQ(after.st_uid, k.owner) << k.how;
      expectOnly(k.hardLinked ? std::vector<std::string>{"BULL.ANS", "LINK.ANS"}
                              : std::vector<std::string>{"BULL.ANS"});
    }
  }
}

TEST_F(Replacing, WithoutRoomToComposeItABulletinWrittenInPlaceIsLeftAlone) {
  // A second hard link makes the bulletin be written in place, composed in
  // the temporary directory first.
  writeFile(dir.file("BULL.ANS"), kEarlier);
  ASSERT_EQ(link(dir.file("BULL.ANS").c_str(), dir.file("LINK.ANS").c_str()), 0);
  board = dir.names();
  RunOptions options;
  options.environment = {"TMPDIR=" + dir.file("missing")};
  const RunResult r = run("BULL.ANS", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "kivdlk: BULL.ANS: written in place, and no temporary file can be made to compose it\n");
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), kEarlier);
  options.environment = {"TMPDIR=" + dir.path};
  EXPECT_EQ(run("BULL.ANS", options).status, 0);
  EXPECT_EQ(readFile(dir.file("LINK.ANS")), kFresh);
  expectOnly({});
}

TEST_F(Replacing, ABulletinTheUserMayNotWriteIsNotReplaced) {
  if (!root()) GTEST_SKIP() << "needs root to run as another user";
  const std::string bulletin = dir.file("BULL.ANS");
  writeFile(bulletin, kEarlier);
  ASSERT_EQ(chmod(bulletin.c_str(), 0444), 0);
  ASSERT_EQ(chown(bulletin.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);  // the directory would allow a rename
  const RunResult r = runAsNobody("BULL.ANS");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: BULL.ANS: Permission denied\n");
  EXPECT_EQ(readFile(bulletin), kEarlier);
  expectOnly({"BULL.ANS"});
}

// A run as root follows a link of another user's only to what that user
// owns: the board's user cannot make the night's run write a file of
// root's, or make one in root's directory, by a link left in the board's
// own directory. Links of root's are followed as ever, and so is one of the
// user's to the user's own file.
TEST_F(Replacing, ARootRunFollowsAnotherUsersLinkOnlyToWhatThatUserOwns) {
  if (!root()) GTEST_SKIP() << "needs root to own files as another user";
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("rooms").c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.file("bull").c_str(), kNobody, kNobody), 0);
  writeFile(dir.file("rooms/secret"), kEarlier);
  writeFile(dir.file("bull/mine"), kEarlier);
  ASSERT_EQ(chown(dir.file("bull/mine").c_str(), kNobody, kNobody), 0);
  const auto link = [&](const std::string& target, const std::string& name, bool nobodys) {
    ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
    if (nobodys) {
      ASSERT_EQ(lchown(dir.file(name).c_str(), kNobody, kNobody), 0);
    }
  };
  link(dir.file("rooms/secret"), "bull/secret.ans", true);
  link(dir.file("rooms/new.ans"), "bull/new.ans", true);
  link("mine", "bull/mine.ans", true);
  link(dir.file("rooms/secret"), "bull/roots.ans", false);
  const std::string refused = ": refused: a link of nobody's points to a file of root's\n";
  for (const char* path : {"bull/secret.ans", "bull/new.ans"}) {
    const RunResult r = run(path);
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.err, "kivdlk: " + std::string(path) + refused);
  }
  EXPECT_EQ(readFile(dir.file("rooms/secret")), kEarlier);
  EXPECT_EQ(TempDir::namesIn(dir.file("rooms")), std::vector<std::string>{"secret"});
  EXPECT_EQ(run("bull/mine.ans").status, 0);
  EXPECT_EQ(readFile(dir.file("bull/mine")), kFresh);
  EXPECT_EQ(run("bull/roots.ans").status, 0);
  EXPECT_EQ(readFile(dir.file("rooms/secret")), kFresh);
}

// A root run leaves the board usable by its owner: what it makes in a
// directory of another user's (a bulletin, a page, KIVHIST.DAT) is that
// user's, so that the board's own runs go on; and a file of root's that such
// a run cannot replace is said to be root's.
TEST_F(Replacing, ARootRunLeavesTheBoardToItsOwner) {
  if (!root()) GTEST_SKIP() << "needs root to run as another user";
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  for (const char* path : {"", "/bull"}) {
    ASSERT_EQ(chown((dir.path + path).c_str(), kNobody, kNobody), 0);
  }
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/top.ans 2 period=month\r\nkivdlk bull/top.html 2 format=html\r\n");
  mkdir(dir.file(".prog").c_str(), 0755);
  writeFile(dir.file(".prog/kiv"), readFile(programPath("kiv")));
  chmod(dir.file(".prog/kiv").c_str(), 0755);
  RunOptions asRoot;
  asRoot.args = {"-q", "--date=2025-01-05"};
  ASSERT_EQ(runProgram("kiv", dir.path, asRoot).status, 0);
  for (const char* made : {"bull/top.ans", "bull/top.html", "KIVHIST.DAT"}) {
    struct stat st;
    ASSERT_EQ(stat(dir.file(made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, kNobody) << made;
    EXPECT_EQ(st.st_gid, kNobody) << made;
  }
  RunOptions asOwner = asRoot;
  asOwner.args = {"-q", "--date=2025-02-01"};
  asOwner.unprivileged = true;
  asOwner.executable = dir.file(".prog/kiv");
  const RunResult owners = runProgram("kiv", dir.path, asOwner);
  EXPECT_EQ(owners.status, 0) << owners.err;
  // A bulletin of root's, which its directory's owner may not write.
  writeFile(dir.file("bull/top.ans"), kEarlier);
  ASSERT_EQ(chmod(dir.file("bull/top.ans").c_str(), 0644), 0);
  ASSERT_EQ(chown(dir.file("bull/top.ans").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(dir.file("bull").c_str(), 0755), 0);
  const RunResult refused = runProgram("kiv", dir.path, asOwner);
  EXPECT_EQ(refused.status, 1);
  const std::string denied =
      "kiv: KIV.CFG: line 2: bull/top.ans: Permission denied (the file belongs to root)\n";
  EXPECT_EQ(refused.err.substr(0, denied.size()), denied);
}

// A temporary file that a kill or a power cut left between its name and its
// rename is removed by the next run that writes in its directory; one that a
// live run holds is kept, and so is anything else with such a name.
TEST_F(Replacing, ATemporaryFileThatNoRunHoldsIsRemovedByTheNextRun) {
  const char* const left = ".kivAbc123";
  writeFile(dir.file(left), "left by a run that was killed");
  writeFile(dir.file(".kivLive99"), "a live run's");
  const int held = open(dir.file(".kivLive99").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  writeFile(dir.file(".kivShort"), "not the form");
  writeFile(dir.file(".kivTwoLk1"), "two names");
  ASSERT_EQ(link(dir.file(".kivTwoLk1").c_str(), dir.file("TWO.LNK").c_str()), 0);
  ASSERT_EQ(symlink(dir.file(".kivShort").c_str(), dir.file(".kivLink01").c_str()), 0);
  mkdir(dir.file(".kivDirect").c_str(), 0755);
  const std::vector<std::string> kept = [&] {
    std::vector<std::string> names = dir.names();
    std::erase(names, left);
    return names;
  }();
  const RunResult r = run("BULL.ANS");
  close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected = kept;
  expected.push_back("BULL.ANS");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
}

// Only a file that holds the new bulletin, byte for byte and nothing more, is
// left alone: an old bulletin that begins with the whole new one and goes
// on is replaced, and so is one larger than the comparison reads at a time
// that differs only past its first 64 KiB, renamed or written in place.
TEST_F(Replacing, AnOldBulletinThatDiffersAnywhereIsReplaced) {
  writeFile(dir.file("KIVDLK1.ANS"), std::string(100 * 1024, 'h') + "\r\n");
  ASSERT_EQ(run("BULL.ANS").status, 0);
  const std::string fresh = readFile(dir.file("BULL.ANS"));
  std::string late = fresh;
  late[70000] = 'x';
  for (const bool inPlace : {false, true}) {
    std::remove(dir.file("LINK.ANS").c_str());
    for (const std::string& old : {fresh + "more", late}) {
      writeFile(dir.file("BULL.ANS"), old);
      if (inPlace) link(dir.file("BULL.ANS").c_str(), dir.file("LINK.ANS").c_str());
      EXPECT_EQ(run("BULL.ANS").status, 0);
      EXPECT_TRUE(readFile(dir.file("BULL.ANS")) == fresh) << inPlace << " " << old.size();
      std::remove(dir.file("LINK.ANS").c_str());
    }
  }
}

// What a run did to its bulletins, as strace saw it: every call that writes
// a file's size or room, renames, links or syncs; and apart, every open that
// makes a file or opens the bulletin for writing.
struct Traced {
  RunResult result;
  std::vector<std::string> calls;
  std::vector<std::string> writingOpens;
};

// A bulletin whose new bytes are the ones it holds is left as it stands: the
// same file, its times (its time of last access too) and not one sync,
// rename or link, whether it is renamed or written in place, nor any file
// made for it or the bulletin opened for writing; the console,
// standard error and the exit status are those of a run that writes it. A
// change of one user's value writes it again.
TEST_F(Replacing, AnUnchangedBulletinIsLeftAlone) {
  std::string why;
  if (!straceCanWatch(why)) GTEST_SKIP() << why;
  const std::string bulletin = dir.file("BULL.ANS");
  const std::string trace = dir.file(".trace");
  const auto traced = [&](const char* path) {
    RunOptions options;
    // The leak checker of a sanitized build cannot work under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment = {std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                           ":detect_leaks=0"};
    options.tracer = {"strace",
                      "-f",
                      "-qq",
                      "-o",
                      trace,
                      "-e",
                      "trace=fdatasync,fsync,sync_file_range,rename,renameat,renameat2,link,linkat,"
                      "ftruncate,fallocate,open,openat,creat"};
    Traced t{run(path, options), {}, {}};
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
      // "PID call(...": the call's name.
      const std::size_t from = line.find_first_not_of(' ', line.find(' '));
      const std::string call = line.substr(from, line.find('(') - from);
      if (!call.starts_with("open") && call != "creat") {
        t.calls.push_back(call);
      } else if (line.find("O_TMPFILE") != std::string::npos ||
                 ((line.find("O_WRONLY") != std::string::npos ||
                   line.find("O_RDWR") != std::string::npos) &&
                  (line.find(".ANS") != std::string::npos ||
                   line.find(".kiv") != std::string::npos))) {
        t.writingOpens.push_back(line.substr(from));
      }
    }
    std::remove(trace.c_str());
    return t;
  };
  for (const bool inPlace : {false, true}) {
    const char* how = inPlace ? "written in place" : "renamed";
    earlierBulletin(inPlace);
    const RunResult written = run("BULL.ANS");
    ASSERT_EQ(readFile(bulletin), kFresh) << how;
    // Times long past, so that any write would show whatever the clock's grain.
    const struct timespec past[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, bulletin.c_str(), past, 0), 0);
    const struct stat before = statOf(bulletin);
    const Traced again = traced("BULL.ANS");
    const struct stat after = statOf(bulletin);
    EXPECT_EQ(again.result.status, written.status) << how;
    EXPECT_EQ(again.result.console, written.console) << how;
    EXPECT_EQ(again.result.err, written.err) << how;
    EXPECT_EQ(again.calls, std::vector<std::string>{}) << how;
    EXPECT_EQ(again.writingOpens, std::vector<std::string>{}) << how;
    EXPECT_EQ(readFile(bulletin), kFresh) << how;
    EXPECT_EQ(after.st_ino, before.st_ino) << how;
    for (const auto& [was, is] : {std::pair{before.st_mtim, after.st_mtim},
                                  {before.st_ctim, after.st_ctim},
                                  {before.st_atim, after.st_atim}}) {
      EXPECT_EQ(is.tv_sec, was.tv_sec) << how;
      EXPECT_EQ(is.tv_nsec, was.tv_nsec) << how;
    }
    // ANN downloads more than BO now: the ranking turns round.
    writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 30}, {"BO", 0, 20}}));
    const Traced changed = traced("BULL.ANS");
    EXPECT_EQ(changed.result.status, 0) << how;
    EXPECT_NE(changed.writingOpens, std::vector<std::string>{}) << how;
    const std::string turned = "header\r\n1 ANN \r\n2 BO  \r\nfooter\r\n" + kSignature;
    EXPECT_EQ(readFile(bulletin), turned) << how;
    EXPECT_NE(statOf(bulletin).st_mtim.tv_sec, past[1].tv_sec) << how;
    if (inPlace) {
      EXPECT_EQ(readFile(dir.file("LINK.ANS")), turned);
      EXPECT_EQ(statOf(bulletin).st_ino, before.st_ino);
    } else {
      // Synced, then renamed over the old one, then its directory synced.
      EXPECT_NE(statOf(bulletin).st_ino, before.st_ino);
      EXPECT_EQ(changed.calls,
                (std::vector<std::string>{"fdatasync", "linkat", "renameat", "fsync"}));
    }
    writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 10}, {"BO", 0, 20}}));
  }
  expectOnly({"BULL.ANS", "LINK.ANS"});
}

// A bulletin too large to be held whole before it is written is compared
// with the file once it is composed, and left alone just the same.
TEST_F(Replacing, AnUnchangedBulletinLargerThanItsBufferIsLeftAlone) {
  const std::string header = std::string(kOutBufferSize, 'h') + "\r\n";
  writeFile(dir.file("KIVDLK1.ANS"), header);
  const std::string bulletin = dir.file("BULL.ANS");
  for (const bool inPlace : {false, true}) {
    const char* how = inPlace ? "written in place" : "renamed";
    earlierBulletin(inPlace);
    ASSERT_EQ(run("BULL.ANS").status, 0) << how;
    const std::string written = readFile(bulletin);
    ASSERT_EQ(written, header + kFresh.substr(std::string("header\r\n").size())) << how;
    const struct timespec past[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, bulletin.c_str(), past, 0), 0);
    const struct stat before = statOf(bulletin);
    EXPECT_EQ(run("BULL.ANS").status, 0) << how;
    const struct stat after = statOf(bulletin);
    EXPECT_EQ(readFile(bulletin), written) << how;
    EXPECT_EQ(after.st_ino, before.st_ino) << how;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << how;
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << how;
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << how;
  }
  expectOnly({"BULL.ANS", "LINK.ANS"});
}

TEST_F(Replacing, AFailedSyncIsAFailure) {
  if (!systemCallsCanBeFailed()) GTEST_SKIP() << kNoFailingCalls;
  writeFile(dir.file("BULL.ANS"), kEarlier);
  board = dir.names();
  struct Case {
    int call;
    const char* what;
    std::string after;
  } cases[] = {
      // The temporary file's data: the earlier bulletin stays.
      {SYS_fdatasync, "the bulletin's data", kEarlier},
      // The directory, after the rename: the new bulletin is there, perhaps
      // not yet on the disk, and the run says so.
      {SYS_fsync, "the directory", kFresh},
      // The rename itself: the earlier bulletin stays, and no temporary file.
      {kRenameCall, "the rename", kEarlier},
  };
  for (const Case& k : cases) {
    writeFile(dir.file("BULL.ANS"), kEarlier);
    RunOptions options;
    options.failingCall = k.call;
    const RunResult r = run("BULL.ANS", options);
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.err, "kivdlk: BULL.ANS: Input/output error\n") << k.what;
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), k.after) << k.what;
    expectOnly({});
  }
  // Neither targets written in place nor standard output are synced.
  RunOptions options;
  options.failingCall = SYS_fdatasync;
  EXPECT_EQ(run("", options).out, kFresh);
  EXPECT_EQ(run("/dev/stdout", options).status, 0);
}

// A bulletin's path is walked once for each job: the one walk serves the
// refusal of the board's files, the check of the rights, the comparison with
// the old bulletin and the replacement, and for kiv the comparison of the
// job lines' bulletins too. Counted by the calls that name the bulletins'
// directory, whatever the call.
TEST_F(Replacing, EachBulletinDirectoryIsWalkedOncePerRun) {
  std::string why;
  if (!straceCanWatch(why)) GTEST_SKIP() << why;
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  const std::string trace = dir.file(".trace");
  const auto walks = [&](const char* program, std::vector<std::string> args) {
    RunOptions options;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment = {std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                           ":detect_leaks=0"};
    options.tracer = {"strace", "-f", "-qq", "-o", trace};
    options.args = std::move(args);
    const RunResult r = runProgram(program, dir.path, options);
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
    int named = 0;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) named += line.find("\"bull\"") != line.npos;
    std::remove(trace.c_str());
    return named;
  };
  EXPECT_EQ(walks("kivdlk", {"bull/top.ans", "2"}), 1) << "a new bulletin";
  EXPECT_EQ(walks("kivdlk", {"bull/top.ans", "2"}), 1) << "an unchanged one";
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 30}, {"BO", 0, 20}}));
  EXPECT_EQ(walks("kivdlk", {"bull/top.ans", "2"}), 1) << "a changed one";
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/top.ans 2\r\nkivdlk bull/two.ans 2\r\nkivdlk bull/three.ans 2\r\n");
  // Three jobs in one directory walk it once, each then only its own name.
  EXPECT_EQ(walks("kiv", {}), 1) << "kiv's first run";
  EXPECT_EQ(walks("kiv", {}), 1) << "kiv's second run";
  for (const char* name : {"top.ans", "two.ans", "three.ans"}) {
    EXPECT_EQ(readFile(dir.file("bull/" + std::string(name))), readFile(dir.file("bull/top.ans")));
  }
}

// Jobs whose paths share a directory walk it once, yet each name's own
// link leads where it leads, and a name that is a board file is refused.
TEST_F(Replacing, NamesOfOneDirectoryFollowTheirOwnLinks) {
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("other").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../other/b.ans", dir.file("bull/b.ans").c_str()), 0);
  ASSERT_EQ(symlink("../other", dir.file("bull/sub").c_str()), 0);
  ASSERT_EQ(symlink("..", dir.file("bull/up").c_str()), 0);
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/a.ans 2\r\nkivdlk bull/b.ans 2\r\nkivdlk bull/sub/c.ans 2\r\n"
            "kivdlk bull/up/KIVDLK1.ANS 2\r\nkivdlk bull/d.ans 2\r\n");
  for (int round = 0; round < 2; ++round) {
    const RunResult r = runProgram("kiv", dir.path, {});
    EXPECT_EQ(r.status, 1) << round;
    EXPECT_NE(r.err.find("bull/up/KIVDLK1.ANS: names one of the board's templates; refused"),
              std::string::npos)
        << r.err;
    for (const char* name : {"bull/a.ans", "other/b.ans", "other/c.ans", "bull/d.ans"}) {
      EXPECT_EQ(readFile(dir.file(name)), kFresh) << name << ", round " << round;
    }
    char target[64] = {};
    EXPECT_EQ(readlink(dir.file("bull/b.ans").c_str(), target, sizeof target - 1), 14);
    EXPECT_STREQ(target, "../other/b.ans");
  }
}

}  // namespace
}  // namespace kiv::test
