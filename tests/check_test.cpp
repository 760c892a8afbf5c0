// --check, end to end: the whole run up to the bulletins, every fault
// reported, nothing created, replaced or synced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

namespace fs = std::filesystem;

// Every file below a directory: its inode, bytes, mode and times of
// modification and change. (A check reads what a run reads, so the times of
// access are the reading's own.)
struct Snapshot {
  std::map<std::string, std::string> files;
};

Snapshot snapshot(const std::string& directory) {
  Snapshot s;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(directory)) {
    struct stat st;
    EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
    std::string& entry = s.files[e.path().string()];
#if KIV_THREAD_SANITIZED
    // ThreadSanitizer's runtime keeps a file of its own in TMPDIR for a
    // moment, which changes the directory's times; what it holds still counts.
    if (e.path().filename() == "tmp") continue;
#endif
    entry = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
            std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (e.is_regular_file() && !e.is_symlink())
      entry.append(" ").append(readFile(e.path().string()));
  }
  return s;
}

const char* const kStems[] = {"KIVDLK", "KIVPST", "KIVCAL"};

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("USERS.DAT"),
              userFile({{"ANN", 1, 7, 3, 4}, {std::string(30, 'L'), 2, 5, 6, 2}}));
    for (const char* stem : kStems) {
      const std::string s(stem);
      writeFile(dir.file(s + "1.ANS"), s + " TOP\r\n");
      writeFile(dir.file(s + "2.ANS"), "! @{        }" + std::string(30, '.') + "#\r\n");
      writeFile(dir.file(s + "3.ANS"), "-- " + s + "\r\n");
    }
    mkdir(dir.file("bull").c_str(), 0755);
    mkdir(dir.file("tmp").c_str(), 0755);
    writeFile(dir.file("bull/cal.ans"), "earlier");
    writeFile(dir.file("KIV.CFG"),
              "\r\nkivdlk bull/dlk.ans 2\r\nkivpst bull/pst.ans\r\nkivcal bull/cal.ans 1\r\n");
  }
  RunResult run(const std::string& program, std::vector<std::string> args,
                ConsoleKind console = ConsoleKind::Terminal) {
    RunOptions options;
    options.args = std::move(args);
    options.console = console;
    // Where a temporary file would go, to show that none does.
    options.environment = {"TMPDIR=" + dir.file("tmp")};
    return runProgram(program, dir.path, options);
  }
  TempDir dir;
};

TEST_F(Check, ThreeFaultsAtOnceGiveThreeLinesAndNothingIsWritten) {
  std::remove(dir.file("KIVDLK3.ANS").c_str());
  writeFile(dir.file("KIVCAL2.ANS"), "! @ #\r\n");
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/dlk.ans 2\r\nkivpst kivdlk2.ans\r\nkivcal bull/cal.ans 1\r\n");
  const Snapshot before = snapshot(dir.path);
  const RunResult r = run("kiv", {"--check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kiv: KIV.CFG: line 2: KIVDLK3.ANS: No such file or directory\n"
            "kiv: KIV.CFG: line 3: KIVDLK2.ANS: names one of the board's templates; refused\n"
            "kiv: KIV.CFG: line 4: KIVCAL2.ANS: warning: the name at rank 1 has 30 characters; the "
            "line template "
            "has room for 1\n");
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.console.find("kivcal > bull/cal.ans"), std::string::npos);
  EXPECT_TRUE(snapshot(dir.path).files == before.files);
}

TEST_F(Check, ASoundBoardPassesAndShowsWhatARunShows) {
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/dlk.ans 2\r\nkivpst -\r\nkivcal bull/cal.ans 1\r\n");
  const Snapshot before = snapshot(dir.path);
  const RunResult checked = run("kiv", {"--check"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.out, "");
  const RunResult quiet = run("kiv", {"--check", "-q"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.console, "");
  const RunResult single = run("kivdlk", {"--check", "bull/new.ans", "1"});
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_TRUE(snapshot(dir.path).files == before.files);
  // What the real runs then show.
  const RunResult real = run("kiv", {});
  EXPECT_EQ(real.status, 0);
  // And the check's last line says that all is well.
  EXPECT_EQ(checked.console,
            real.console + "the check found nothing wrong: a run would write 3 bulletins\r\n");
  EXPECT_EQ(single.console, run("kivdlk", {"bull/new.ans", "1"}).console +
                                "the check found nothing wrong: a run would write 1 bulletin\r\n");
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk bull/dlk.html 2 format=html\r\nkivpst -\r\n");
  const std::string pages = run("kiv", {"--check"}).console;
  const std::string last =
      "the check found nothing wrong: a run would write 1 bulletin and 1 page\r\n";
  ASSERT_GE(pages.size(), last.size());
  EXPECT_EQ(pages.substr(pages.size() - last.size()), last);
}

// Each says what the run would say, and creates nothing.
TEST_F(Check, ABulletinThatCouldNotBeWrittenIsFoundAsTheRunWouldFindIt) {
  writeFile(dir.file("bull/ro.ans"), "earlier");
  chmod(dir.file("bull/ro.ans").c_str(), 0444);
  mkdir(dir.file("shut").c_str(), 0555);
  mkfifo(dir.file("bull/fifo.ans").c_str(), 0644);
  ASSERT_EQ(symlink("/dev/stdout", dir.file("bull/out.ans").c_str()), 0);
  struct Case {
    std::string path;
    int status;
    bool unprivileged;  // as nobody, when the tests run as root
  } cases[] = {
      {"nodir/x.ans", 1, false},         {"bull", 1, false},      {"KIVPST3.ANS", 1, false},
      {"bull/ro.ans", 1, true},          {"shut/x.ans", 1, true}, {"bull/fifo.ans", 0, false},
      {"bull/out.ans", 0, false},        {"/dev/null", 0, false}, {"", 0, false},
      {std::string(300, 'x'), 1, false},
  };
  // A copy of the program that nobody can reach, for the runs as nobody.
  mkdir(dir.file(".prog").c_str(), 0755);
  writeFile(dir.file(".prog/kivpst"), readFile(programPath("kivpst")));
  chmod(dir.file(".prog/kivpst").c_str(), 0755);
  for (const Case& k : cases) {
    RunOptions options;
    options.args = {"-q", "--check", k.path};
    options.unprivileged = k.unprivileged;
    if (k.unprivileged) options.executable = dir.file(".prog/kivpst");
    options.environment = {"TMPDIR=" + dir.file("tmp")};
    const Snapshot before = snapshot(dir.path);
    const RunResult checked = runProgram("kivpst", dir.path, options);
    EXPECT_EQ(checked.status, k.status) << k.path << ": " << checked.err;
    EXPECT_TRUE(snapshot(dir.path).files == before.files) << k.path;
    if (k.path == "bull/fifo.ans") continue;  // a real run would wait for its reader
    options.args = {"-q", k.path};
    const RunResult real = runProgram("kivpst", dir.path, options);
    EXPECT_EQ(checked.err, real.err) << k.path;
    EXPECT_EQ(checked.status, real.status) << k.path;
  }
}

// Every error of the lists is reported, one line each; then the jobs that
// read well are checked, the scan and the rankings with them.
TEST_F(Check, EveryErrorOfTheListsIsReported) {
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/dlk.ans 2\r\nkivdl bull/x.ans\r\nkivpst -q\r\n"
            "kivcal bull/dlk.ans\r\nkivcal bull/cal.ans 1\r\n");
  writeFile(dir.file("KIVEXCL.TXT"),
            "ANN\r\n" + std::string(40, 'n') + "\r\nBO\r\n" + std::string(37, 'm') + "\r\n");
  std::remove(dir.file("KIVCAL1.ANS").c_str());
  std::remove(dir.file("KIVCAL3.ANS").c_str());
  const RunResult r = run("kiv", {"--check"}, ConsoleKind::None);
  EXPECT_EQ(r.status, 1);
  // Outside a UTF-8 locale the filler shows as '.'.
  const std::string listing = std::string(15, ' ') + "1] " + std::string(30, 'L') + ".  5\n";
  EXPECT_EQ(r.err,
            "kiv: KIV.CFG: line 3: unknown program 'kivdl'\n"
            "kiv: KIV.CFG: line 4: options go on kiv's command line, not in a job line\n"
            "kiv: KIV.CFG: line 5: the bulletin 'bull/dlk.ans' is written by line 2 already\n"
            "kiv: KIVEXCL.TXT: line 2: name longer than 36 characters\n"
            "kiv: KIVEXCL.TXT: line 4: name longer than 36 characters\n"
            "CALCULATING..\n\nkivdlk > bull/dlk.ans\n" +
                listing + std::string(15, ' ') + "2] " + std::string(25, '.') + "  0\n" +
                "\nkivcal > bull/cal.ans\n" + std::string(15, ' ') + "1] " + std::string(30, 'L') +
                ".  6\n" +
                "kiv: KIV.CFG: line 6: KIVCAL1.ANS: No such file or directory\n"
                "kiv: KIV.CFG: line 6: KIVCAL3.ANS: No such file or directory\n");
  EXPECT_EQ(TempDir::namesIn(dir.file("bull")), std::vector<std::string>{"cal.ans"});
}

// What only a file's flags or its owner refuse, a check finds as the run
// finds it: an append-only bulletin (chattr +a), and a history that a root
// run made, which another user can neither write nor replace.
TEST_F(Check, FlagsAndOwnersRefuseAsInTheRun) {
  const auto both = [&](RunOptions options, const std::string& err) {
    const Snapshot before = snapshot(dir.path);
    options.args.push_back("--check");
    const RunResult checked = runProgram("kiv", dir.path, options);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, err);
    EXPECT_TRUE(snapshot(dir.path).files == before.files);
    options.args.pop_back();
    const RunResult real = runProgram("kiv", dir.path, options);
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.err, err);
  };
  RunOptions options;
  options.args = {"-q", "--date=2025-02-01"};
  options.environment = {"TMPDIR=" + dir.file("tmp")};
  const std::string appendOnly = "chattr +a '" + dir.file("bull/cal.ans") + "' 2>/dev/null";
  if (std::system(appendOnly.c_str()) == 0) {
    both(options, "kiv: KIV.CFG: line 4: bull/cal.ans: Operation not permitted\n");
    ASSERT_EQ(std::system(("chattr -a '" + dir.file("bull/cal.ans") + "'").c_str()), 0);
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  writeFile(dir.file("KIV.CFG"), "\r\nkivdlk bull/dlk.ans 2 period=month\r\n");
  ASSERT_EQ(run("kiv", {"-q", "--date=2025-01-05"}).status, 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.file("bull").c_str(), 0777), 0);
  ASSERT_EQ(chown(dir.file("bull/dlk.ans").c_str(), 65534, 65534), 0);
  mkdir(dir.file(".prog").c_str(), 0755);
  writeFile(dir.file(".prog/kiv"), readFile(programPath("kiv")));
  ASSERT_EQ(chmod(dir.file(".prog/kiv").c_str(), 0755), 0);
  options.unprivileged = true;
  options.executable = dir.file(".prog/kiv");
  both(options, "kiv: KIVHIST.DAT: Permission denied (the file belongs to root)\n");
}

// A check across a roll-over reads the history and makes no file of any
// kind for it, not even a nameless one.
TEST_F(Check, ACheckAcrossARollOverMakesNoFile) {
  std::string why;
  if (!straceCanWatch(why)) GTEST_SKIP() << why;
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/dlk.ans 2 period=month\r\nkivpst bull/pst.ans 2 period=lastmonth\r\n");
  ASSERT_EQ(run("kiv", {"-q", "--date=2025-01-05"}).status, 0);
  const Snapshot before = snapshot(dir.path);
  const TempDir traces;
  const std::string trace = traces.file("trace");
  RunOptions options;
  options.args = {"-q", "--check", "--date=2025-02-01"};
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  options.environment = {
      "TMPDIR=" + dir.file("tmp"),
      std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0"};
  options.tracer = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat,creat"};
  const RunResult checked = runProgram("kiv", dir.path, options);
  EXPECT_EQ(checked.status, 0) << checked.err;
  // What a sanitizer's runtime makes for itself in TMPDIR is its own.
  std::string opens;
  std::istringstream lines(readFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(dir.file("tmp")) == std::string::npos) opens += line + "\n";
  }
  std::remove(trace.c_str());
  EXPECT_EQ(opens.find("O_TMPFILE"), std::string::npos) << opens;
  EXPECT_EQ(opens.find("O_CREAT"), std::string::npos) << opens;
  EXPECT_TRUE(snapshot(dir.path).files == before.files);
}

TEST_F(Check, AUsageErrorIsStatusTwo) {
  EXPECT_EQ(run("kiv", {"--check", "bull/x.ans"}).status, 2);
  EXPECT_EQ(run("kivdlk", {"--check", "bull/x.ans", "1x"}).status, 2);
}

}  // namespace
}  // namespace kiv::test
