// kiv, end to end: the job list in KIV.CFG, one scan for all jobs, bulletins
// byte for byte those of the seven programs, and failures kept to their job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "run/job_list.h"
#include "run/metric_catalogue.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// Users with edge values: zeros, negatives, 16-bit counters above 32767,
// equal values, names of every length.
std::vector<FixtureUser> edgeUsers(int count, unsigned seed) {
  // The raw engine is reduced with % and no std distribution is used, so a seed gives the same
  // users with whatever standard library builds the test.
  std::mt19937 random(seed);
  // 65535 and 65536 lie on the two sides of the 16-bit limit, and 2147483647 is the largest 32-bit
  // signed value.
  const std::int32_t kilobytes[] = {0,     1,     -5,      999,      1000,
                                    65535, 65536, 9999999, 12345678, 2147483647};
  // 32767 and 32768 lie on the two sides of the signed 16-bit limit: read as signed, 32768 would
  // be -32768 and 65535 would be -1, and both would rank last instead of first.
  const std::uint16_t counters[] = {0, 1, 7, 100, 999, 1000, 32767, 32768, 65535};
  std::vector<FixtureUser> users;
  for (int i = 0; i < count; ++i) {
    FixtureUser u;
    // The length runs from 6 characters, "USER 1" with no X, to 38: for i = 2999, 5 + 4 digits +
    // 29 X.
    u.name = "USER " + std::to_string(i) + std::string(random() % 30, 'X');
    // This replaces a name already drawn, so the sequence of random numbers does not shift. Among
    // 40 users, numbers 0, 13, 26 and 39 become GUEST, which gives several records of one name for
    // the exclusion list to hit.
    if (i % 13 == 0) u.name = "GUEST";
    // About two draws in three give 0 to 99999, the others an edge value from the table.
    u.uploadKb = random() % 3 ? static_cast<std::int32_t>(random() % 100000)
                              : kilobytes[random() % std::size(kilobytes)];
    u.downloadKb = random() % 3 ? static_cast<std::int32_t>(random() % 100000)
                                : kilobytes[random() % std::size(kilobytes)];
    // At most 2003 different values can come out, 0 to 1999 and the three larger ones of the
    // table, so among 3000 users some are bound to tie and the order of equal values is tested
    // too.
    u.calls = random() % 2 ? static_cast<std::uint16_t>(random() % 2000)
                           : counters[random() % std::size(counters)];
    u.posts = random() % 2 ? static_cast<std::uint16_t>(random() % 2000)
                           : counters[random() % std::size(counters)];
    users.push_back(u);
  }
  return users;
}

// A board in a temporary directory of its own for each test, as GoogleTest builds a new fixture
// object every time. SetUp lays out the templates and the bull directory; the user file and
// KIV.CFG are left to the test, which then calls run and compares the exit status, the error text,
// the console and the files left behind.
class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first and third templates carry the stem in their text, so a bulletin built from another
    // metric's templates would differ in its bytes.
    for (const MetricSpec* spec : kCatalogue) {
      const std::string s(spec->stem);
      writeFile(dir.file(s + "1.ANS"), "\x1b[1m" + s + " TOP\x1b[0m\r\n");
      writeFile(dir.file(s + "2.ANS"), "! @{        }" + std::string(30, '.') + "#\r\n");
      writeFile(dir.file(s + "3.ANS"), "-- " + s + "\r\n");
    }
    // Empty-rank templates: a filler, and one that leaves the ranks out.
    writeFile(dir.file("KIVRAT4.ANS"), "! (free)@          #\r\n");
    writeFile(dir.file("KIVDLK4.ANS"), "");
    // Many tests compare the full listing of this directory, so a temporary file left behind by a
    // run shows as a name too many.
    mkdir(dir.file("bull").c_str(), 0755);
  }
  void config(const std::string& jobs) { writeFile(dir.file("KIV.CFG"), "\r\n" + jobs); }
  RunResult run(const std::string& program, std::vector<std::string> args = {},
                RunOptions options = {}) {
    // args replaces whatever options.args held; a caller sets the other fields of options and
    // passes the arguments separately.
    options.args = std::move(args);
    return runProgram(program, dir.path, options);
  }
  std::string bulletin(const std::string& name) { return readFile(dir.file(name)); }
  TempDir dir;
};

// kiv makes all the bulletins in one run; then each program runs alone on the same board with the
// same rank count and writes own.ans, which must equal the job's bulletin byte for byte.
TEST_F(Jobs, EveryBulletinIsTheOneItsProgramWrites) {
  const std::string jobs =
      "; every program, and kivdlk twice\r\n"
      "kivpcr bull/pcr.ans\r\nkivrat bull/rat.ans 100\r\nkivdlk bull/dlk.ans 15\r\n"
      "kivulk bull/ulk.ans 3\r\n   \r\nkivpst \"bull/top posters.ans\" $14\r\n"
      "kivcal bull/cal.ans 0\r\nkivcall bull/call.ans 40\r\nKIVDLK bull/dlk2.ans 100\r\n";
  struct Own {
    const char* program;
    const char* bulletin;
    // The count as the single program is given it: 10 for kivpcr, whose job leaves it out and
    // takes the default, and 20 for kivpst, whose job writes it as $14.
    const char* count;
    int line;  // of KIV.CFG
  } own[] = {{"kivpcr", "bull/pcr.ans", "10", 3},         {"kivrat", "bull/rat.ans", "100", 4},
             {"kivdlk", "bull/dlk.ans", "15", 5},         {"kivulk", "bull/ulk.ans", "3", 6},
             {"kivpst", "bull/top posters.ans", "20", 8}, {"kivcal", "bull/cal.ans", "0", 9},
             {"kivcall", "bull/call.ans", "40", 10},      {"kivdlk", "bull/dlk2.ans", "100", 11}};
  // 3000 users fill the ranks that the jobs ask for; 40 users cannot fill the 100 of kivrat and of
  // the second kivdlk, so the second round also covers ranks without a user.
  for (unsigned seed : {1u, 2u}) {
    writeFile(dir.file("USERS.DAT"), userFile(edgeUsers(seed == 1 ? 3000 : 40, seed)));
    // The file stays on the board once written, so the round without exclusions has to come first.
    // "guest" in lower case is meant for the users named GUEST.
    if (seed == 2) writeFile(dir.file("KIVEXCL.TXT"), "guest\r\n; the sysop\r\nUSER 1\r\n");
    config(jobs);
    const RunResult r = run("kiv");
    ASSERT_EQ(r.status, 0) << r.err;
    // The single programs read the data path from the first line too, so the file is cut down to
    // that line and not removed.
    writeFile(dir.file("KIV.CFG"), "\r\n");
    // Names that do not fit: kiv warns as each job's program does, as "kiv",
    // and names the job's line.
    std::string ownWarnings;
    // The entries stand in the order of the job lines, which matters because the warnings are
    // joined here and compared as one text with what kiv printed.
    for (const Own& o : own) {
      const RunResult single = run(o.program, {"own.ans", o.count});
      ASSERT_EQ(single.status, 0) << single.err;
      EXPECT_EQ(bulletin(o.bulletin), bulletin("own.ans")) << o.bulletin << " seed " << seed;
      // Cuts the error text into lines, each with its newline: end is the newline found from at,
      // and the next line starts one past it. The loop stops when no newline is left.
      for (std::size_t at = 0, end; (end = single.err.find('\n', at)) != std::string::npos;
           at = end + 1) {
        const std::string line = single.err.substr(at, end + 1 - at);
        ownWarnings += "kiv: KIV.CFG: line " + std::to_string(o.line) + line.substr(line.find(':'));
      }
    }
    // Without this check the comparison below would also pass if neither side warned at all.
    EXPECT_NE(ownWarnings.find(": warning: "), std::string::npos);
    EXPECT_EQ(r.err, ownWarnings) << "seed " << seed;
  }
}

// The two jobs rank by different fields, so their order differs: ANN leads the downloads with 50
// to 20, BO leads the posts with 2 to 1.
TEST_F(Jobs, TheConsoleShowsOneScanThenEachJobUnderItsHeading) {
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 7, 50, 3, 1}, {"BO", 9, 20, 5, 2}}));
  // The heading gives the bulletin as the job line does.
  config("kivdlk bull/dlk.ans 2\r\nkivpst BULL\\pst.ans 1\r\n");
  const RunResult r = run("kiv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pad(15, ' ');
  // Name and dots fill 25 columns, ANN with 22 dots and BO with 23, and the value takes three
  // more. The single backslash of the job line appears doubled in the heading.
  EXPECT_EQ(r.console,
            "CALCULATING..\r\n"
            "\r\nkivdlk > bull/dlk.ans\r\n" +
                pad + "1] ANN" + std::string(22, '.') + " 50\r\n" + pad + "2] BO" +
                std::string(23, '.') + " 20\r\n" + "\r\nkivpst > BULL\\\\pst.ans\r\n" + pad +
                "1] BO" + std::string(23, '.') + "  2\r\n");
  // What the terminal shows must not reach standard output as well, where a job with the path "-"
  // would put its bulletin.
  EXPECT_EQ(r.out, "");
  // The job wrote BULL\pst.ans, yet the bulletin has to land in the existing lower-case directory.
  EXPECT_NE(bulletin("bull/pst.ans").find("BO"), std::string::npos);
}

// One bad line condemns the whole list: several cases begin with a sound job for bull/a.ans, and
// it must not run either. The empty console shows that the error comes before the scan starts.
TEST_F(Jobs, ErrorsOfTheJobListWriteNothing) {
  const std::string kOption = "options go on kiv's command line, not in a job line";
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 5}}));
  writeFile(dir.file("bull/a.ans"), "earlier");
  std::string tooMany;
  for (int j = 1; j <= 33; ++j) tooMany += "kivdlk bull/" + std::to_string(j) + ".ans\r\n";
  struct Case {
    std::string jobs;
    // The text after "kiv: KIV.CFG: ", without the newline.
    std::string diagnostic;
  } cases[] = {
      {"kivdlk bull/a.ans\r\n\r\nkivdl bull/b.ans\r\n", "line 4: unknown program 'kivdl'"},
      {"kivdlk\r\n", "line 2: no bulletin path after 'kivdlk'"},
      {"kivdlk \"\"\r\n", "line 2: no bulletin path after 'kivdlk'"},
      {"kivdlk \"bull/a.ans\r\n", "line 2: a quote that is not closed"},
      {"kivdlk bull/a.ans 5 6\r\n", "line 2: unexpected '6' after the rank count"},
      {"kivdlk -q bull/a.ans\r\n", "line 2: " + kOption},
      {"kivdlk bull/a.ans\r\nkivdlk -q 5\r\n", "line 3: " + kOption},
      {"kivdlk bull/a.ans -q\r\n", "line 2: " + kOption},
      {"kivdlk bull/a.ans 5 --quiet\r\n", "line 2: " + kOption},
      {"-C /srv/bbs\r\n", "line 2: " + kOption},
      {"kivdlk bull/a.ans\r\nkivpst bull/a.ans\r\n",
       "line 3: the bulletin 'bull/a.ans' is written by line 2 already"},
      {"kivdlk bull/a.ans\r\nkivpst bull/../bull/a.ans\r\n",
       "line 3: the bulletin 'bull/../bull/a.ans' is written by line 2 already"},
      {"kivdlk " + std::string(300, 'b') + "\r\n", "line 2: line longer than 255 characters"},
      {tooMany, "line 34: more than 32 jobs"},
      // The job options.
      {"kivdlk bull/a.ans 5 colour=red\r\n", "line 2: unknown job option 'colour'"},
      {"kivdlk bull/a.ans =month\r\n", "line 2: unknown job option ''"},
      {"kivdlk bull/a.ans period=fortnight\r\n", "line 2: unknown period 'fortnight'"},
      {"kivdlk bull/a.ans period=\r\n", "line 2: unknown period ''"},
      {"kivdlk bull/a.ans period=last\r\n", "line 2: unknown period 'last'"},
      {"kivdlk bull/a.ans templates=TOOLONG8\r\n",
       "line 2: invalid template stem 'TOOLONG8': 1 to 7 letters and digits"},
      {"kivdlk bull/a.ans templates=bull/x\r\n",
       "line 2: invalid template stem 'bull/x': 1 to 7 letters and digits"},
      {"kivdlk bull/a.ans templates=\r\n",
       "line 2: invalid template stem '': 1 to 7 letters and digits"},
      {"kivdlk bull/a.ans 5 period=day PERIOD=week\r\n",
       "line 2: the option 'period' is given twice"},
      {"kivdlk bull/a.ans templates=A templates=A\r\n",
       "line 2: the option 'templates' is given twice"},
      {"kivdlk bull/a.ans format=pdf\r\n", "line 2: unknown format 'pdf': ans, html, txt or json"},
      {"kivdlk bull/a.ans format=\r\n", "line 2: unknown format '': ans, html, txt or json"},
      {"kivdlk bull/a.ans encoding=latin1 format=txt\r\n",
       "line 2: unknown encoding 'latin1': cp437 or utf-8"},
      {"kivdlk bull/a.ans encoding=utf-8\r\n", "line 2: the option 'encoding' needs format=txt"},
      {"kivdlk bull/a.ans encoding=cp437 format=html\r\n",
       "line 2: the option 'encoding' needs format=txt"},
      {"kivdlk bull/a.html format=html FORMAT=ans\r\n",
       "line 2: the option 'format' is given twice"},
      {"kivdlk bull/a.html format=html\r\nkivpst bull/a.html format=html\r\n",
       "line 3: the bulletin 'bull/a.html' is written by line 2 already"},
      {"kivdlk bull/a.ans title=Top\r\n", "line 2: the option 'title' needs format=html"},
      {"kivdlk bull/a.html format=html title=\r\n", "line 2: invalid title '': 1 to 255 bytes"},
      {"kivdlk bull/a.html title=a format=html TITLE=b\r\n",
       "line 2: the option 'title' is given twice"},
      {"kivdlk bull/a.ans period=day 5\r\n", "line 2: unexpected '5' after the job options"},
      {"kivdlk bull/a.ans 5 month\r\n", "line 2: unexpected 'month' after the rank count"},
      {"; nothing but a comment\r\n\r\n", "no job: list one bulletin per line after the first"},
      {"", "no job: list one bulletin per line after the first"},
  };
  for (const Case& k : cases) {
    config(k.jobs);
    const RunResult r = run("kiv");
    EXPECT_EQ(r.status, 1) << k.jobs;
    // The whole error text is compared, so a second message or a stray warning fails the case as
    // well.
    EXPECT_EQ(r.err, "kiv: KIV.CFG: " + k.diagnostic + "\n") << k.jobs;
    EXPECT_EQ(r.console, "") << k.jobs;
    EXPECT_EQ(bulletin("bull/a.ans"), "earlier");
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")), std::vector<std::string>{"a.ans"});
  }
}

// As editors on Windows save them.
TEST_F(Jobs, AByteOrderMarkInFrontOfTheBoardsFilesIsPassedOver) {
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  writeFile(dir.file("data/USERS.DAT"), userFile({{"ANN", 0, 5}, {"BO", 0, 3}}));
  // The literal is split after the mark because a hexadecimal escape takes in all the hex digits
  // that follow: in one piece, \xBF would swallow the "da" of "data/". The same holds for the "a"
  // of "ann" below.
  writeFile(dir.file("KIV.CFG"),
            "\xEF\xBB\xBF"
            "data/\r\nkivdlk bull/dlk.ans 1\r\n");
  writeFile(dir.file("KIVEXCL.TXT"),
            "\xEF\xBB\xBF"
            "ann\r\n");
  const RunResult r = run("kiv", {"-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With a single rank to give, ANN's 5 would beat BO's 3; BO appears only if the mark did not
  // spoil the first name of the exclusion list. That the run succeeds shows the same for the data
  // path.
  EXPECT_NE(bulletin("bull/dlk.ans").find("BO"), std::string::npos);
  EXPECT_EQ(bulletin("bull/dlk.ans").find("ANN"), std::string::npos);
}

// DOS ended a text file at 0x1A: what follows the mark is ignored, with one
// line that says so, in KIV.CFG and in KIVEXCL.TXT; a mark that ends the
// file, alone or repeated, says nothing.
TEST_F(Jobs, TextAfterTheEndOfTextMarkIsIgnoredWithAWarning) {
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 10}, {"BO", 0, 20}}));
  config("kivdlk bull/dlk.ans 2\r\n\x1Akivpst bull/pst.ans 2\r\n");
  writeFile(dir.file("KIVEXCL.TXT"), "GUEST\r\nSYSOP\x1A\r\nBO\r\n");
  RunResult r = run("kiv", {"-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "kiv: KIV.CFG: line 3: warning: the text after the end-of-text mark (0x1A) is ignored\n"
            "kiv: KIVEXCL.TXT: line 2: warning: the text after the end-of-text mark (0x1A) is "
            "ignored\n");
  EXPECT_NE(bulletin("bull/dlk.ans").find("BO"), std::string::npos) << "BO is not excluded";
  EXPECT_NE(access(dir.file("bull/pst.ans").c_str(), F_OK), 0);
  // Nothing but marks follows the last line in either file now, so the same run has to be silent.
  config("kivdlk bull/dlk.ans 2\r\n\x1A\x1A");
  writeFile(dir.file("KIVEXCL.TXT"), "GUEST\r\n\x1A");
  r = run("kiv", {"-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// A DOS board's KIV.CFG names its drives: --drive maps each to a directory,
// and the rest of the path is found as the board's paths are. A drive that
// is not mapped, a directory that is none, and a letter mapped twice fail.
TEST_F(Jobs, DosDrivesMapToDirectories) {
  ASSERT_EQ(mkdir(dir.file("drive_c").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("drive_c/bbs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("drive_c/bbs/data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("drive_c/bbs/bull").c_str(), 0755), 0);
  writeFile(dir.file("drive_c/bbs/data/USERS.DAT"), userFile({{"ANN", 0, 5}}));
  // The directories were made in lower case and KIV.CFG names them in capitals, so the drive's
  // directory is the start of a search that ignores case.
  writeFile(dir.file("KIV.CFG"), "C:\\BBS\\DATA\\\r\nkivdlk C:\\BBS\\BULL\\TOPDL.ANS 15\r\n");
  struct Case {
    // The accepted forms are an absolute directory, a lower-case letter with a trailing slash
    // given as a separate argument, and a directory relative to the board.
    std::vector<std::string> options;
    // A mapping that is wrong in itself is an error of the command line and gives 2 with the hint
    // at --help; a drive that KIV.CFG needs and nobody mapped gives 1.
    int status;
    std::string err;
  } cases[] = {
      {{"--drive=C:" + dir.file("drive_c")}, 0, ""},
      {{"--drive", "c:" + dir.file("drive_c") + "/"}, 0, ""},
      {{"--drive=C:drive_c"}, 0, ""},
      {{"--drive=D:drive_c"},
       1,
       "kiv: KIV.CFG: line 1: no drive 'C:' on this system (a DOS drive: map it with "
       "--drive=C:DIR, DIR the directory that stands for it)\n"},
      {{"--drive=C:nowhere"},
       2,
       "kiv: no directory for the drive 'C:nowhere'\nTry 'kiv --help'.\n"},
      {{"--drive=C:drive_c", "--drive=c:drive_c"},
       2,
       "kiv: drive mapped twice 'c:drive_c'\nTry 'kiv --help'.\n"},
      {{"--drive=CC"}, 2, "kiv: invalid drive mapping (L:DIR) 'CC'\nTry 'kiv --help'.\n"},
  };
  for (const Case& k : cases) {
    // Takes away the bulletin of the case before, as the check below reads its presence as the
    // work of this run. In the first case there is nothing to remove, which does no harm.
    std::remove(dir.file("drive_c/bbs/bull/TOPDL.ANS").c_str());
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    const RunResult r = run("kiv", args);
    EXPECT_EQ(r.status, k.status) << k.options[0];
    EXPECT_EQ(r.err, k.err) << k.options[0];
    EXPECT_EQ(access(dir.file("drive_c/bbs/bull/TOPDL.ANS").c_str(), F_OK) == 0, k.status == 0)
        << k.options[0];
  }
  // The seven programs read the data path the same way.
  const RunResult own = run("kivdlk", {"-q", "--drive=C:drive_c", "drive_c/bbs/bull/own.ans"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_NE(bulletin("drive_c/bbs/bull/own.ans").find("ANN"), std::string::npos);
}

// KIV.CFG is the DOS board's: its paths are found as DOS found them, on a
// board whose names are in lower case.
TEST_F(Jobs, DosPathsInKivCfgNameTheBoardsFiles) {
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  writeFile(dir.file("data/USERS.DAT"), userFile({{"ANN", 0, 5}}));
  // A name that fits one existing file apart from case takes that file, so BULL\TOPDL.ANS writes
  // bull/topdl.ans. One that fits none is created as spelled, in the directory that was found:
  // Bull/New.Ans becomes bull/New.Ans. T1.Ans fits both T1.ANS and t1.ans and is refused.
  struct Case {
    std::string dataPath;
    std::string job;
    std::string written;  // the file that gets the bulletin, or empty
    std::string diagnostic;
  } cases[] = {
      {"data/", "kivdlk BULL\\TOPDL.ANS 15", "bull/topdl.ans", ""},
      {"data/", "kivdlk bull\\..\\bull\\x.ans", "bull/x.ans", ""},
      {"DATA\\", "kivdlk bull/topdl.ans", "bull/topdl.ans", ""},
      {"Data/", "kivdlk BULL/TOPDL.ANS", "bull/topdl.ans", ""},
      {"data/", "kivdlk bull/TopDl.Ans", "bull/topdl.ans", ""},
      {"data/", "kivdlk Bull/New.Ans", "bull/New.Ans", ""},
      {"data/", "kivdlk bull/T1.Ans", "",
       "kiv: KIV.CFG: line 2: bull/T1.Ans: several files match it when case is ignored: "
       "bull/T1.ANS, bull/t1.ans\n"},
      {"dual/", "kivdlk bull/topdl.ans", "",
       "kiv: dual: several files match it when case is ignored: DUAL, Dual\n"},
      {"C:\\BBS\\", "kivdlk bull/topdl.ans", "",
       "kiv: KIV.CFG: line 1: no drive 'C:' on this system (a DOS drive: map it with "
       "--drive=C:DIR, DIR the directory that stands for it)\n"},
      {"data/", "kivdlk C:\\BBS\\BULL\\TOPDL.ANS", "",
       "kiv: KIV.CFG: line 2: no drive 'C:' on this system (a DOS drive: map it with "
       "--drive=C:DIR, DIR the directory that stands for it)\n"},
  };
  // Two names that differ in case alone must be able to exist side by side, so the test needs a
  // file system that tells case apart; elsewhere the second mkdir fails and the test stops here.
  ASSERT_EQ(mkdir(dir.file("DUAL").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("Dual").c_str(), 0755), 0);
  for (const Case& k : cases) {
    // Every case starts with the same three files and the same content, so a changed content
    // points to the bulletin this case wrote.
    for (const char* name : {"bull/topdl.ans", "bull/T1.ANS", "bull/t1.ans"}) {
      writeFile(dir.file(name), "earlier");
    }
    // A file made by an earlier case would otherwise be listed, or be found as an existing name.
    for (const char* name : {"bull/x.ans", "bull/New.Ans"}) std::remove(dir.file(name).c_str());
    writeFile(dir.file("KIV.CFG"), k.dataPath + "\r\n" + k.job + "\r\n");
    // Taken after KIV.CFG is written, so that a difference comes from the run. A backslash path
    // used literally would show here as a new file named BULL\TOPDL.ANS in the board's directory.
    const std::vector<std::string> board = dir.names();
    const RunResult r = run("kiv", {"-q"});
    EXPECT_EQ(r.status, k.written.empty() ? 1 : 0) << k.job;
    EXPECT_EQ(r.err, k.diagnostic) << k.job;
    EXPECT_EQ(dir.names(), board) << k.job;
    std::vector<std::string> inBull = {"T1.ANS", "t1.ans", "topdl.ans"};
    if (k.written == "bull/x.ans" || k.written == "bull/New.Ans") {
      // Drops the five characters of "bull/". The list has to be sorted again because the
      // comparison depends on order: New.Ans goes before T1.ANS, x.ans behind topdl.ans.
      inBull.push_back(k.written.substr(5));
      std::sort(inBull.begin(), inBull.end());
    }
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")), inBull) << k.job;
    for (const char* name : {"bull/topdl.ans", "bull/T1.ANS", "bull/t1.ans"}) {
      // Of the three old files, the one named in written must change and the others must not; with
      // written empty, all three keep their content.
      EXPECT_EQ(bulletin(name) != "earlier", name == k.written) << k.job << " " << name;
    }
  }
  // The seven programs read the first line the same way; their own command
  // line stays the system's.
  writeFile(dir.file("KIV.CFG"), "DATA\\\r\n");
  // On the command line the same spelling is one file name with a backslash in it. The run
  // succeeds with a warning, leaves bull/topdl.ans alone and creates the oddly named file in the
  // board's directory.
  const RunResult own = run("kivdlk", {"-q", "BULL\\TOPDL.ANS"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.err,
            "kivdlk: BULL\\\\TOPDL.ANS: warning: a backslash is a letter of the name on this "
            "system, not a separator ('/' is)\n");
  EXPECT_EQ(bulletin("bull/topdl.ans"), "earlier");
  EXPECT_NE(readFile(dir.file("BULL\\TOPDL.ANS")).find("ANN"), std::string::npos);
  // Case counts on the command line as well: there is no directory BULL, so the run fails where a
  // job line would have found bull.
  const RunResult upper = run("kivdlk", {"-q", "BULL/TOPDL.ANS"});
  EXPECT_EQ(upper.status, 1);
  EXPECT_EQ(upper.err, "kivdlk: BULL/TOPDL.ANS: No such file or directory\n");
}

// However a job line spells a bulletin, a second job that writes it is an
// error of the list: nothing is written.
TEST_F(Jobs, TwoSpellingsOfOneBulletinAreOneBulletin) {
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 5}}));
  // The link's target does not exist yet, so the two names can be recognised as one bulletin only
  // by following the link to the name it would create.
  ASSERT_EQ(symlink("new.ans", dir.file("bull/link.ans").c_str()), 0);
  writeFile(dir.file("bull/old.ans"), "earlier");
  // No comparison of paths can show that two hard links are one file; it takes the identity of the
  // file itself.
  ASSERT_EQ(link(dir.file("bull/old.ans").c_str(), dir.file("bull/hard.ans").c_str()), 0);
  // t1.ans and T1.ANS count as one although neither exists, and "-" is the same bulletin as the
  // device names of standard output. In the last case the second path is reported as it was found
  // on the disk, not as it was typed.
  struct Case {
    std::string first, second;
    std::string shown;  // the second as the run names it, when not as written
  } cases[] = {
      {"bull/new.ans", "./bull/new.ans", ""},
      {"bull/new.ans", "bull//new.ans", ""},
      {"bull/link.ans", "bull/new.ans", ""},
      {"bull/t1.ans", "bull/T1.ANS", ""},
      {"-", "/dev/stdout", ""},
      {"/dev/fd/1", "-", ""},
      {"bull/old.ans", "bull/hard.ans", ""},
      {"bull/old.ans", "BULL/../bull/OLD.ANS", "bull/../bull/old.ans"},
  };
  for (const Case& k : cases) {
    config("kivdlk " + k.first + "\r\nkivpst " + k.second + "\r\n");
    const RunResult r = run("kiv", {"-q"});
    EXPECT_EQ(r.status, 1) << k.second;
    EXPECT_EQ(r.err, "kiv: KIV.CFG: line 3: the bulletin '" +
                         (k.shown.empty() ? k.second : k.shown) +
                         "' is written by line 2 already\n")
        << k.second;
    // Matters for the cases with "-": the first job must not have sent its bulletin to standard
    // output before the clash was noticed.
    EXPECT_EQ(r.out, "") << k.second;
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")),
              (std::vector<std::string>{"hard.ans", "link.ans", "old.ans"}))
        << k.second;
    EXPECT_EQ(bulletin("bull/old.ans"), "earlier");
  }
}

// The job in the middle is the one that fails, so the test sees that the job before it and the job
// after it both get through. The run still ends with status 1.
TEST_F(Jobs, AFailingJobKeepsItsOldBulletinAndFailsAlone) {
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 3, 5, 2, 2}}));
  for (const char* name : {"bull/dlk.ans", "bull/pst.ans", "bull/cal.ans"}) {
    writeFile(dir.file(name), "earlier");
  }
  // Removes one of the templates that SetUp wrote, the first one of kivpst.
  std::remove(dir.file("KIVPST1.ANS").c_str());
  config("kivdlk bull/dlk.ans\r\nkivpst bull/pst.ans\r\nkivcal bull/cal.ans\r\n");
  const RunResult r = run("kiv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kiv: KIV.CFG: line 3: KIVPST1.ANS: No such file or directory\n");
  EXPECT_EQ(bulletin("bull/pst.ans"), "earlier");
  EXPECT_NE(bulletin("bull/dlk.ans"), "earlier");
  EXPECT_NE(bulletin("bull/cal.ans"), "earlier");
  EXPECT_EQ(TempDir::namesIn(dir.file("bull")),
            (std::vector<std::string>{"cal.ans", "dlk.ans", "pst.ans"}));
}

TEST_F(Jobs, AJobWhoseBulletinNamesABoardFileFailsAlone) {
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 3, 5, 2, 2}}));
  // Gives the second job a set of templates of its own. That makes mine4.ans a template name as
  // well, refused to the fourth job although no such file exists.
  for (const char* name : {"MINE1.ANS", "MINE2.ANS", "MINE3.ANS"}) writeFile(dir.file(name), "");
  config(
      "kivdlk kivpst2.ans\r\nkivcal bull/cal.ans templates=Mine\r\nkivpst kivexcl.txt\r\n"
      "kivulk mine4.ans\r\nkivpcr bull/../kivhist.dat\r\n");
  const std::vector<std::string> before = dir.names();
  const RunResult r = run("kiv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kiv: KIV.CFG: line 2: KIVPST2.ANS: names one of the board's templates; refused\n"
            "kiv: KIV.CFG: line 4: kivexcl.txt: names the board's KIVEXCL.TXT; refused\n"
            "kiv: KIV.CFG: line 5: mine4.ans: names one of the board's templates; refused\n"
            "kiv: KIV.CFG: line 6: bull/../kivhist.dat: names the board's KIVHIST.DAT; refused\n");
  EXPECT_EQ(dir.names(), before);
  EXPECT_EQ(TempDir::namesIn(dir.file("bull")), std::vector<std::string>{"cal.ans"});
}

// In contrast to a fault in one job, a fault in what all jobs share stops the run, and its message
// names the file at fault without a line of KIV.CFG.
TEST_F(Jobs, AFailureOfTheWholeRunWritesNoBulletin) {
  config("kivdlk bull/dlk.ans\r\nkivpst bull/pst.ans\r\n");
  writeFile(dir.file("bull/dlk.ans"), "earlier");
  struct Case {
    std::string users;
    std::string exclusions;
    std::string diagnostic;
  } cases[] = {
      {"", "", "kiv: USERS.DAT: holds fewer than 2 records\n"},
      {userFile({{"ANN", 0, 5}}), std::string(40, 'n') + "\r\n",
       "kiv: KIVEXCL.TXT: line 1: name longer than 36 characters\n"},
  };
  // The first case has an empty user file. In the second the user file is good, so the run gets as
  // far as the exclusion list, where a name of 40 characters exceeds the 36 allowed.
  for (const Case& k : cases) {
    writeFile(dir.file("USERS.DAT"), k.users);
    writeFile(dir.file("KIVEXCL.TXT"), k.exclusions);
    const RunResult r = run("kiv");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, k.diagnostic);
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")), std::vector<std::string>{"dlk.ans"});
    EXPECT_EQ(bulletin("bull/dlk.ans"), "earlier");
  }
  std::remove(dir.file("KIV.CFG").c_str());
  const RunResult missing = run("kiv");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kiv: KIV.CFG: No such file or directory" + kBoardHint + "\n");
}

TEST_F(Jobs, ABreakInTheScanOrBetweenTwoJobsLeavesTheOldBulletins) {
  writeFile(dir.file("USERS.DAT"), userFile(std::vector<FixtureUser>(80000, {"U", 0, 1})));
  writeFile(dir.file("bull/dlk.ans"), "earlier");
  ASSERT_EQ(mkfifo(dir.file("bull/fifo.ans").c_str(), 0644), 0);
  // 1 << 20 is 1048576 bytes, far more than the 65536 a Linux pipe holds by default, so the second
  // job would block in writing even if opening the FIFO did not hold it up.
  writeFile(dir.file("KIVPST1.ANS"), std::string(1 << 20, 'h'));
  // In the scan: far more dots than a terminal holds. Between the jobs: the
  // second writes to a FIFO that nobody reads.
  for (const char* second : {"kivcal bull/cal.ans", "kivpst bull/fifo.ans"}) {
    const bool fifo = std::string(second).find("fifo") != std::string::npos;
    // Where a break does not take effect during an open, the FIFO case cannot be tested and is
    // left out; the case of the scan still runs.
    if (fifo && kBreakIsDeferredInOpen) continue;
    config("kivdlk bull/dlk.ans\r\n" + std::string(second) + "\r\n");
    RunOptions options;
    options.breakAt = BreakMoment::WhenBlocked;
    if (fifo) {
      // With 80000 users the run would block in the scan again; a single user lets it get as far
      // as the FIFO.
      writeFile(dir.file("USERS.DAT"), userFile({{"U", 0, 1}}));
    }
    const RunResult r = run("kiv", {}, options);
    EXPECT_EQ(r.status, 255) << second;
    EXPECT_TRUE(std::regex_search(r.console, std::regex("\\^C\r\n$"))) << second;
    // In the FIFO case the first job is already through when the break comes, and still its old
    // bulletin must stand: the new one may not take its place while a later job is unfinished.
    EXPECT_EQ(bulletin("bull/dlk.ans"), "earlier") << second;
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")), (std::vector<std::string>{"dlk.ans", "fifo.ans"}))
        << second;
  }
}

TEST_F(Jobs, AFailedSyncFailsEachJobItHits) {
  if (!systemCallsCanBeFailed()) GTEST_SKIP() << kNoFailingCalls;
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 3, 5, 2, 2}}));
  config("kivdlk bull/dlk.ans\r\nkivcal bull/cal.ans\r\n");
  // A failed fdatasync comes before the rename, so the old bulletin stays. A failed fsync, that of
  // the directory, comes after it, so the new bulletin is in place although its job is reported as
  // failed.
  struct Case {
    int call;
    bool replaced;  // the directory fails only once the rename is made
  } cases[] = {{SYS_fdatasync, false}, {SYS_fsync, true}};
  for (const Case& k : cases) {
    // The old content must differ from the new: a bulletin that equals its file is not written
    // again, and then the failing call would not be reached.
    writeFile(dir.file("bull/dlk.ans"), "earlier");
    writeFile(dir.file("bull/cal.ans"), "earlier");
    RunOptions options;
    options.failingCall = k.call;
    const RunResult r = run("kiv", {"-q"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kiv: KIV.CFG: line 2: bull/dlk.ans: Input/output error\n"
              "kiv: KIV.CFG: line 3: bull/cal.ans: Input/output error\n");
    EXPECT_EQ(bulletin("bull/dlk.ans") != "earlier", k.replaced);
    EXPECT_EQ(bulletin("bull/cal.ans") != "earlier", k.replaced);
    // The failure must not leave a temporary file behind, whether it came before or after the
    // rename.
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")), (std::vector<std::string>{"cal.ans", "dlk.ans"}));
  }
}

// Each bulletin is compared with its file on its own: a run in which only
// the calls change writes the two bulletins of calls again, and leaves the
// others as they stand, the same files with the same times.
TEST_F(Jobs, OnlyTheBulletinsThatChangeAreWrittenAgain) {
  config(
      "kivdlk bull/dlk.ans\r\nkivcal bull/cal.ans\r\nkivpst bull/pst.ans\r\n"
      "kivcall bull/call.ans\r\n");
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 3, 5, 2, 2}, {"BO", 1, 9, 4, 1}}));
  ASSERT_EQ(run("kiv", {"-q"}).status, 0);
  const char* const names[] = {"bull/dlk.ans", "bull/cal.ans", "bull/pst.ans", "bull/call.ans"};
  // The two entries are the access time and the modification time. Set far back, they make a
  // rewrite visible even when both runs fall within the same second.
  const struct timespec past[2] = {{978307200, 0}, {978307200, 0}};
  struct stat before[4];
  std::string earlier[4];
  for (int i = 0; i < 4; ++i) {
    // Has to come before the stat and the second run, since it is the aged file that must be found
    // unchanged.
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(names[i]).c_str(), past, 0), 0);
    ASSERT_EQ(stat(dir.file(names[i]).c_str(), &before[i]), 0);
    earlier[i] = bulletin(names[i]);
  }
  // ANN's calls go from 2 to 7 and all other values stay, which also puts ANN ahead of BO, who has
  // 4.
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 3, 5, 7, 2}, {"BO", 1, 9, 4, 1}}));
  ASSERT_EQ(run("kiv", {"-q"}).status, 0);
  for (int i = 0; i < 4; ++i) {
    // The indexes of cal.ans and call.ans in names, the two bulletins that depend on the calls.
    const bool calls = i == 1 || i == 3;
    struct stat after;
    ASSERT_EQ(stat(dir.file(names[i]).c_str(), &after), 0);
    EXPECT_EQ(bulletin(names[i]) != earlier[i], calls) << names[i];
    // A new inode number shows that a changed bulletin is a new file put in the old one's place,
    // while an unchanged one must still be the very same file.
    EXPECT_EQ(after.st_ino != before[i].st_ino, calls) << names[i];
    EXPECT_EQ(after.st_mtim.tv_sec != past[1].tv_sec, calls) << names[i];
  }
  EXPECT_EQ(TempDir::namesIn(dir.file("bull")),
            (std::vector<std::string>{"cal.ans", "call.ans", "dlk.ans", "pst.ans"}));
}

// Calls parseJobLine directly, with no process and no board, to check the values it stores, which
// the runs above show only through their results.
TEST(JobLine, Words) {
  struct Case {
    std::string line;
    // A blank line or a comment is good but no job; a faulty line is a job and not good. In both
    // cases the remaining fields are not compared, so their values there mean nothing.
    bool good;
    bool isJob;
    std::string program, path;
    // A missing count is 10 and one above the limit is cut, 500 to 100. A negative count is kept,
    // also in hexadecimal: -$10 is -16. So a word with a leading minus is an option unless it is a
    // number, or "-" alone as the path.
    int count;
    std::string period = "";  // as the job's option names it; empty: none
    std::string stem = "";
    BulletinFormat format = BulletinFormat::Ans;
    std::string title = "";
  } cases[] = {
      {"kivdlk a.ans", true, true, "kivdlk", "a.ans", 10},
      {"  kivcall\t\"my bulletins/top.ans\"   25  ", true, true, "kivcall", "my bulletins/top.ans",
       25},
      {"kivpst a.ans 500", true, true, "kivpst", "a.ans", 100},
      {"kivpst a.ans -3", true, true, "kivpst", "a.ans", -3},
      {"kivpst - -$10", true, true, "kivpst", "-", -16},
      {"kivpst -a.ans", false, true, "kivpst", "", 0},
      {"kivpst a.ans -x", false, true, "kivpst", "", 0},
      {"   ", true, false, "", "", 0},
      {"  ; kivdlk a.ans", true, false, "", "", 0},
      {"kivdlk \"a\"b", false, true, "kivdlk", "", 0},
      {"kivulk bull/ulmonth.ans 10 period=month templates=ULMONTH", true, true, "kivulk",
       "bull/ulmonth.ans", 10, "month", "ULMONTH"},
      {"kivulk u.ans PERIOD=LastYear", true, true, "kivulk", "u.ans", 10, "lastyear"},
      {"kivcal c.ans 5 Templates=cal7 \"period=week\"", true, true, "kivcal", "c.ans", 5, "week",
       "cal7"},
      {"kivcal c.ans templates=a1", true, true, "kivcal", "c.ans", 10, "", "a1"},
      {"kivdlk /var/www/bbs/topdl.html 15 format=html", true, true, "kivdlk",
       "/var/www/bbs/topdl.html", 15, "", "", BulletinFormat::Html},
      {"kivdlk d.htm Format=HTML period=month templates=DLMONTH", true, true, "kivdlk", "d.htm", 10,
       "month", "DLMONTH", BulletinFormat::Html},
      {"kivdlk d.ans format=Ans", true, true, "kivdlk", "d.ans", 10},
      {"kivdlk d.htm \"title=Top ten\" format=html", true, true, "kivdlk", "d.htm", 10, "", "",
       BulletinFormat::Html, "Top ten"},
      {"kivdlk d.htm 3 format=html title=<b>&\"c\"\xB0", true, true, "kivdlk", "d.htm", 3, "", "",
       BulletinFormat::Html, "<b>&\"c\"\xB0"},
      {"kivcal c.ans period=week 5", false, true, "kivcal", "", 0},
  };
  for (const Case& k : cases) {
    // A new Job for every line, so that a count or an option of the line before cannot pass for a
    // default.
    Job job;
    bool isJob = false;
    LongText reason;
    EXPECT_EQ(parseJobLine(k.line, job, isJob, reason), k.good) << k.line;
    EXPECT_EQ(isJob, k.isJob) << k.line;
    if (k.good && k.isJob) {
      EXPECT_EQ(job.spec->program, k.program);
      EXPECT_EQ(view(job.bulletinPath), k.path);
      EXPECT_EQ(job.rankCount, k.count);
      const PeriodChoice period = job.options.period;
      // Joins the two parts of the choice into the word used in the job line: PERIOD=LastYear sets
      // last and the kind year, which gives "lastyear". Without the option both parts are empty.
      EXPECT_EQ((period.last ? "last" : "") + std::string(periodName(period.kind)), k.period)
          << k.line;
      EXPECT_EQ(view(job.options.templates), k.stem) << k.line;
      EXPECT_EQ(job.options.format, k.format) << k.line;
      EXPECT_EQ(view(job.options.title), k.title) << k.line;
      // Without a templates option the stem falls back to that of the program's own metric.
      EXPECT_EQ(templateStem(job), k.stem.empty() ? job.spec->stem : k.stem) << k.line;
    }
  }
}

}  // namespace
}  // namespace kiv::test
