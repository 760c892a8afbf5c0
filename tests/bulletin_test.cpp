// The bulletin, in process for the template copy and end to end for whole
// bulletins and for keeping an earlier bulletin safe.
#include "bulletin/bulletin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/io_fixture.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

using test::kSignature;
using test::readFile;
using test::RunResult;
using test::writeFile;

// Lends each case the input and output objects that copyTemplate works through. The test puts a
// file on disk, copies it with these objects, closes the output and compares the bytes on disk.
class CopyTemplate : public test::IoFixture {
 protected:
  test::Made<TextIn> text;
  test::Made<TextOut> out;
};

TEST_F(CopyTemplate, CopiesUpToTheFirstEndOfFileMark) {
  struct Case {
    // Held as std::string because one case contains a NUL and so gives its length, 7, outright.
    // Literals such as "\x1A" "after" are split because a hex escape runs on through every hex
    // digit after it and would swallow the 'a' and the 'f'.
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"\x1A", ""},
      {"\x1A"
       "after",
       ""},
      {"x", "x"},
      {"ab\x1A"
       "cd",
       "ab"},
      {"abc\x1A", "abc"},
      {"line\r\nnext\r\n", "line\r\nnext\r\n"},
      {std::string("\0\x1b[1m\xff\n", 7), std::string("\0\x1b[1m\xff\n", 7)},
      {std::string(10000, 'z') + "\x1A", std::string(10000, 'z')},
  };
  for (const Case& k : cases) {
    writeFile("T.ANS", k.bytes);
    // Truncating matters because the cases share B.ANS: a short result such as "x" must not keep
    // the tail of a longer one before it.
    ASSERT_TRUE(ok(createOrTruncate("B.ANS", out->file)));
    copyTemplate(io(), *text, BulletinTemplates{}, "T.ANS", *out);
    // The output is closed before it is read back, so the comparison sees the finished file.
    closeTextOut(io(), *out);
    EXPECT_EQ(readFile("B.ANS"), k.expected);
    EXPECT_FALSE(failed(io()));
  }
}

// The period's fields, in a month's header of 2027-01-03, the template's
// bytes handed over in two pieces cut at every place.
TEST(PeriodFields, AreReplacedWhereverThePiecesAreCut) {
  CalendarDate date;
  ASSERT_TRUE(parseDate("2027-01-03", date));
  // The flag picks the period: false takes the one that holds the date, true the one before it.
  // 2027-01-03 is a Sunday and still belongs to ISO week 53 of 2026, so the last week is week 52,
  // from 2026-12-21 to 2026-12-27.
  const PeriodFields month = periodFieldsOf(PeriodChoice{PeriodKind::Month, false}, date);
  const PeriodFields lastWeek = periodFieldsOf(PeriodChoice{PeriodKind::Week, true}, date);
  struct Case {
    const PeriodFields* fields;
    // A number after the comma is an exact width, filled with spaces or cut. "January 2027" has 12
    // characters, so 16 adds four spaces and 7 leaves "January". Widths 1 to 80 count, also with a
    // leading zero; 0, 81 and 100 leave the braces as text. A second '{' starts the match afresh,
    // so "{PERI{FROM}" still gets its date.
    std::string bytes;
    std::string expected;
  } cases[] = {
      {&month, "[{PERIOD}]", "[January 2027]"},
      {&month, "{FROM} to {TO}", "2027-01-01 to 2027-01-31"},
      {&lastWeek, "{PERIOD}: {FROM}..{TO}", "week 52 of 2026: 2026-12-21..2026-12-27"},
      {&month, "|{PERIOD,16}|", "|January 2027    |"},
      {&month, "|{PERIOD,7}|{TO,4}|", "|January|2027|"},
      {&month, "|{PERIOD,80}|", "|January 2027" + std::string(68, ' ') + "|"},
      {&month, "{PERIOD,1}{PERIOD,08}", "JJanuary "},
      // Braces that are none of ours stay as they are.
      {&month, "{} {period} {PERIOD,0} {PERIOD,81} {PERIOD,} {PERIOD,1x} {PERIODS} {TO,100}",
       "{} {period} {PERIOD,0} {PERIOD,81} {PERIOD,} {PERIOD,1x} {PERIODS} {TO,100}"},
      {&month, "{{PERIOD}}", "{January 2027}"},
      {&month, "{PERI{FROM}", "{PERI2027-01-01"},
      {&month, "ends in {PERIOD,1", "ends in {PERIOD,1"},
      {&month, "\x1b[1;33m{PERIOD}\x1b[0m\r\n", "\x1b[1;33mJanuary 2027\x1b[0m\r\n"},
  };
  for (const Case& k : cases) {
    // The bounds include 0 and the full size, so one of the two pieces is empty at either end. An
    // 8-byte "{PERIOD}" alone would be cut in nine ways.
    for (std::size_t cut = 0; cut <= k.bytes.size(); ++cut) {
      const std::string written = test::writtenText([&](IoState& io, TextOut& out) {
        // One FieldCopy serves both pieces, because a field cut in half has to be remembered from
        // the first call to the second. Each cut starts with a new one, so nothing carries over
        // from the cut before.
        FieldCopy copy;
        copy.fields = k.fields;
        copyWithFields(io, copy, std::string_view(k.bytes).substr(0, cut), out);
        copyWithFields(io, copy, std::string_view(k.bytes).substr(cut), out);
        // An opening such as "{PERIOD,1" can't be settled while more bytes may come, so the end
        // has to be announced. Only then can the unfinished field come out as the plain text it
        // is.
        endFieldCopy(io, copy, out);
      });
      EXPECT_EQ(written, k.expected) << k.bytes << " cut at " << cut;
    }
  }
}

TEST(SignatureLine, HasItsFixedForm) {
  EXPECT_EQ(std::string(kSignatureLine) + "\r\n", kSignature);
  // 104 bytes of text and the CR LF.
  EXPECT_EQ(kSignature.size(), 106u);
}

// --- End to end -------------------------------------------------------------

const std::string kHeader = "\x1b[1;33mTOP DOWNLOADERS\x1b[0m\r\n";
// '!' takes the rank over two positions, '@' the name and '#' the value. The name does not
// overwrite the ten characters behind '@' but pushes them along, which the braces make visible in
// the result. Only the first line counts.
const std::string kLineTemplate = "!. @{        }......#\r\nsecond line is never read";
const std::string kFooter = "\x1b[36m-- end --\x1b[0m\r\n";

class Bulletins : public ::testing::Test {
 protected:
  // Besides running before each test, this is called again by a test that removes inputs case by
  // case, so it must put back every file that a case may have deleted.
  void SetUp() override {
    writeFile(dir.file("KIV.CFG"), "\r\n");
    // Two users only, so a bulletin of three ranks also shows a rank that nobody holds.
    writeFile(dir.file("USERS.DAT"),
              test::userFile({{"ANN LEE", 0, 1234, 7, 1}, {"BO", 0, 42, 7, 1}}));
    board("KIVDLK");
  }
  // Writes the three templates a program needs under its stem: header, line and footer. The
  // optional fourth, for empty ranks, is left out. The bytes after the footer's 0x1A must not turn
  // up in a bulletin.
  void board(const std::string& stem) {
    writeFile(dir.file(stem + "1.ANS"), kHeader);
    writeFile(dir.file(stem + "2.ANS"), kLineTemplate);
    writeFile(dir.file(stem + "3.ANS"), kFooter + "\x1A trailing bytes");
  }
  RunResult run(std::vector<std::string> args, const std::string& program = "kivdlk") {
    test::RunOptions options;
    options.args = std::move(args);
    return test::runProgram(program, dir.path, options);
  }
  // The run left nothing behind in the directory but these names.
  void expectOnly(std::vector<std::string> names) {
    // The board's own files are added only where they exist, since some tests delete one first.
    // Callers therefore leave these six out of their list, or they would be counted twice. Other
    // stems are not covered: a test that calls board("KIVCAL") would have to name those files
    // itself.
    for (const char* f :
         {"KIV.CFG", "USERS.DAT", "KIVDLK1.ANS", "KIVDLK2.ANS", "KIVDLK3.ANS", "KIVDLK4.ANS"}) {
      if (access(dir.file(f).c_str(), F_OK) == 0) names.push_back(f);
    }
    // The comparison is by position, so the expected names are put in order; a leftover temporary
    // file makes the lists differ.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.names(), names);
  }
  test::TempDir dir;
};

// In the template '@' stands at index 3 and '#' at 20. ANN LEE fills 3 to 9 and the ten carried
// characters 10 to 19, so no dots are left. BO moves them to 5 to 14 and five dots remain. An
// empty name pulls them left to 3 to 12, and the old '}' at 13 stays, hence "}}". The value starts
// at 20 in each line.
const std::string kRanked =
    "1  ANN LEE{        }   1234      \r\n"
    "2  BO{        }.....     42    \r\n"
    "3  {        }}......      0   \r\n";

TEST_F(Bulletins, AWholeBulletinToAFile) {
  const RunResult r = run({"BULL.ANS", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), kHeader + kRanked + kFooter + kSignature);
  expectOnly({"BULL.ANS"});
}

// The period's fields are a period list's header's and footer's: a list of
// all-time totals, and the line template, keep their braces as they are.
TEST_F(Bulletins, OnlyAPeriodListsHeaderAndFooterNameItsPeriod) {
  writeFile(dir.file("KIVDLK1.ANS"), "[{PERIOD,14}] {FROM}\r\n");
  // This line has 14 characters with '@' at index 3. After ANN LEE only "{PER" still fits into 10
  // to 13; after BO there is room for "{PERIOD} ". In both lines the '#' is pushed off the end, so
  // no value appears.
  writeFile(dir.file("KIVDLK2.ANS"), "!. @{PERIOD} #\r\n");
  writeFile(dir.file("KIVDLK3.ANS"), "to {TO}\r\n");
  // The line's fields fill it as ever; its braces are the template's own.
  const std::string lines = "1  ANN LEE{PER\r\n2  BO{PERIOD} \r\n";
  RunResult r = run({"BULL.ANS", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("BULL.ANS")),
            "[{PERIOD,14}] {FROM}\r\n" + lines + "to {TO}\r\n" + kSignature);
  r = run({"--date=2027-01-03", "--period=lastmonth", "BULL.ANS", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A new history has no last month to count: its ranks stay unfilled.
  EXPECT_EQ(readFile(dir.file("BULL.ANS")).substr(0, 29), "[December 2026 ] 2026-12-01\r\n");
  EXPECT_NE(readFile(dir.file("BULL.ANS")).find("to 2026-12-31\r\n" + kSignature),
            std::string::npos);
}

TEST_F(Bulletins, AWholeBulletinToStandardOutputAndNothingElseThere) {
  std::string tenRanks = kRanked;
  // Without a count the bulletin has ten ranks. The rank fills two positions, so 10 is written
  // apart from the loop, with one space less behind it.
  for (int rank = 4; rank <= 9; ++rank) {
    tenRanks += std::to_string(rank) + "  {        }}......      0   \r\n";
  }
  tenRanks += "10 {        }}......      0   \r\n";
  // No argument and an empty one must both mean standard output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHeader + tenRanks + kFooter + kSignature);
    // The bulletin and the progress listing go separate ways: the header must not reach the
    // console, while the listing must.
    EXPECT_EQ(r.console.find("TOP DOWNLOADERS"), std::string::npos);
    EXPECT_NE(r.console.find("CALCULATING.."), std::string::npos);
  }
  expectOnly({});
}

TEST_F(Bulletins, AnEarlierLongerBulletinIsReplacedWhole) {
  // Far longer than the new bulletin, so old bytes left at the end would show.
  writeFile(dir.file("BULL.ANS"), std::string(100000, 'o'));
  const RunResult r = run({"BULL.ANS", "3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), kHeader + kRanked + kFooter + kSignature);
}

TEST_F(Bulletins, CallsAndThreeColumnCallsRankAlikeAndShowTheirOwnFields) {
  // The lower count comes first in the file, so the expected order can only come from ranking.
  writeFile(dir.file("USERS.DAT"), test::userFile({{"FEW", 0, 0, 7}, {"MANY", 0, 0, 1500}}));
  board("KIVCAL");
  board("KIVCALL");
  ASSERT_EQ(run({"CAL.ANS", "2"}, "kivcal").status, 0);
  ASSERT_EQ(run({"CALL.ANS", "2"}, "kivcall").status, 0);
  EXPECT_EQ(readFile(dir.file("CAL.ANS")), kHeader +
                                               "1  MANY{        }...1500     \r\n"
                                               "2  FEW{        }....  7   \r\n" +
                                               kFooter + kSignature);
  // Three columns can't hold 1500, so it is shown as " 1k", while kivcal prints all four digits.
  // The order stays the same because the ranking goes by the count and not by the text shown.
  EXPECT_EQ(readFile(dir.file("CALL.ANS")), kHeader +
                                                "1  MANY{        }... 1k\r\n"
                                                "2  FEW{        }....  7\r\n" +
                                                kFooter + kSignature);
}

TEST_F(Bulletins, ARankCountOfZeroStillReadsTheLineTemplate) {
  ASSERT_EQ(run({"BULL.ANS", "0"}).status, 0);
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), kHeader + kFooter + kSignature);
  // With no ranks to print the line template adds nothing to the bulletin, yet its absence must
  // still fail the run and keep the earlier file.
  std::remove(dir.file("KIVDLK2.ANS").c_str());
  writeFile(dir.file("BULL.ANS"), "earlier");
  const RunResult r = run({"BULL.ANS", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: KIVDLK2.ANS: No such file or directory\n");
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), "earlier");
}

TEST_F(Bulletins, AFailedRunKeepsTheEarlierBulletinAndLeavesNoTemporaryFile) {
  struct Case {
    const char* removed;  // the input that goes missing
    const char* bulletin;
    std::string diagnostic;
  } cases[] = {
      {"KIVDLK1.ANS", "BULL.ANS", "kivdlk: KIVDLK1.ANS: No such file or directory\n"},
      {"KIVDLK2.ANS", "BULL.ANS", "kivdlk: KIVDLK2.ANS: No such file or directory\n"},
      {"KIVDLK3.ANS", "BULL.ANS", "kivdlk: KIVDLK3.ANS: No such file or directory\n"},
      {"KIV.CFG", "BULL.ANS",
       "kivdlk: KIV.CFG: No such file or directory" + test::kBoardHint + "\n"},
      {"USERS.DAT", "BULL.ANS", "kivdlk: USERS.DAT: No such file or directory\n"},
      {nullptr, "missing/BULL.ANS", "kivdlk: missing/BULL.ANS: No such file or directory\n"},
  };
  for (const Case& k : cases) {
    // Puts back the input that the previous case removed, so each case has exactly one fault.
    SetUp();
    if (k.removed) std::remove(dir.file(k.removed).c_str());
    writeFile(dir.file("BULL.ANS"), "earlier bulletin\r\n");
    const RunResult r = run({k.bulletin, "3"});
    EXPECT_EQ(r.status, 1) << k.diagnostic;
    EXPECT_EQ(r.err, k.diagnostic);
    // In the last case the bulletin was to go into a missing directory; there BULL.ANS is a
    // bystander that must stay as it was.
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), "earlier bulletin\r\n") << k.diagnostic;
    expectOnly({"BULL.ANS"});
  }
}

TEST_F(Bulletins, AFailedRunLeavesAMissingBulletinMissing) {
  // With no earlier bulletin to keep, even a partly written one would be a new name in the
  // directory.
  std::remove(dir.file("KIVDLK3.ANS").c_str());
  EXPECT_EQ(run({"BULL.ANS"}).status, 1);
  expectOnly({});
}

TEST_F(Bulletins, AWriteFailureOnADeviceIsReported) {
  // Linux refuses every write to this device with ENOSPC, so the run meets a full disk without one
  // being filled.
  const RunResult r = run({"/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: /dev/full: No space left on device\n");
  expectOnly({});
}

TEST_F(Bulletins, ADeviceIsWrittenInPlace) {
  EXPECT_EQ(run({"/dev/null"}).status, 0);
  expectOnly({});
}

TEST_F(Bulletins, TheRunsOwnInputsAreNeverReplaced) {
  writeFile(dir.file("KIVDLK4.ANS"), "free\r\n");
  // Neither link bears the name of the input it leads to, so comparing path text would miss both.
  // The symbolic link has to be followed; the hard link is the same file under a second name.
  ASSERT_EQ(symlink("USERS.DAT", dir.file("LINK.ANS").c_str()), 0);
  ASSERT_EQ(link(dir.file("KIVDLK1.ANS").c_str(), dir.file("HARD.ANS").c_str()), 0);
  const std::string user = ": names the board's user file; refused\n";
  const std::string tmpl = ": names one of the board's templates; refused\n";
  struct Case {
    const char* path;
    std::string reason;
  } cases[] = {
      {"USERS.DAT", user},   {"KIV.CFG", ": names the board's KIV.CFG; refused\n"},
      {"KIVDLK1.ANS", tmpl}, {"KIVDLK2.ANS", tmpl},
      {"KIVDLK3.ANS", tmpl}, {"KIVDLK4.ANS", tmpl},
      {"LINK.ANS", user},    {"HARD.ANS", tmpl},
      {"./USERS.DAT", user},
  };
  for (const Case& k : cases) {
    const std::string before = readFile(dir.file(k.path));
    const RunResult r = run({k.path});
    EXPECT_EQ(r.status, 1) << k.path;
    EXPECT_EQ(r.err, "kivdlk: " + std::string(k.path) + k.reason);
    EXPECT_EQ(readFile(dir.file(k.path)), before) << k.path;
  }
  expectOnly({"LINK.ANS", "HARD.ANS"});
}

TEST_F(Bulletins, ALinkIsFollowedAndItsTargetReplaced) {
  ASSERT_EQ(mkdir(dir.file("shown").c_str(), 0755), 0);
  writeFile(dir.file("shown/TOP.ANS"), "old");
  ASSERT_EQ(symlink("shown/TOP.ANS", dir.file("LINK.ANS").c_str()), 0);
  // The target does not exist yet: the run has to create it where the link points, not put a file
  // in the link's place.
  ASSERT_EQ(symlink("shown/NEW.ANS", dir.file("DANGLING.ANS").c_str()), 0);
  ASSERT_EQ(run({"LINK.ANS", "3"}).status, 0);
  ASSERT_EQ(run({"DANGLING.ANS", "3"}).status, 0);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link had survived.
  ASSERT_EQ(lstat(dir.file("LINK.ANS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(dir.file("shown/TOP.ANS")), kHeader + kRanked + kFooter + kSignature);
  EXPECT_EQ(readFile(dir.file("shown/NEW.ANS")), kHeader + kRanked + kFooter + kSignature);
  // A temporary file left beside the target would show only here, since expectOnly lists the top
  // directory.
  EXPECT_EQ(test::TempDir::namesIn(dir.file("shown")),
            (std::vector<std::string>{"NEW.ANS", "TOP.ANS"}));
}

TEST_F(Bulletins, PermissionBitsAreKeptOrTakenFromTheUmask) {
  writeFile(dir.file("KEPT.ANS"), "old");
  ASSERT_EQ(chmod(dir.file("KEPT.ANS").c_str(), 0640), 0);
  ASSERT_EQ(run({"KEPT.ANS"}).status, 0);
  ASSERT_EQ(run({"NEW.ANS"}).status, 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 a new bulletin gets 0644.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(dir.file("KEPT.ANS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(dir.file("NEW.ANS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(Bulletins, ADirectoryThatLetsNoFileBeMadeIsWrittenInPlace) {
  writeFile(dir.file("BULL.ANS"), "old");
  // Writable for everyone, so the other user can change the file's contents although the
  // directory, at 0555, lets nobody but root add or rename a file.
  ASSERT_EQ(chmod(dir.file("BULL.ANS").c_str(), 0666), 0);
  // A copy of the program, where the unprivileged user can reach it.
  writeFile(dir.file("kivdlk"), readFile(test::programPath("kivdlk")));
  ASSERT_EQ(chmod(dir.file("kivdlk").c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
  test::RunOptions options;
  options.args = {"BULL.ANS", "3"};
  // Root is not held back by permission bits, so as root the run would not meet the closed
  // directory.
  options.unprivileged = true;
  options.executable = dir.file("kivdlk");
  const RunResult r = test::runProgram("kivdlk", dir.path, options);
  // Opened again before the results are checked, so a failed expectation can't leave the directory
  // shut.
  ASSERT_EQ(chmod(dir.path.c_str(), 0700), 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), kHeader + kRanked + kFooter + kSignature);
  expectOnly({"BULL.ANS", "kivdlk"});
}

// A path from the command line is taken up to the system's own limit, 4095
// bytes on Linux; a name is a path's component, up to 255 bytes.
TEST_F(Bulletins, PathsAreTakenUpToTheSystemsLimit) {
  // A path of `length` bytes through directories whose names have
  // `component` bytes, made as far as the system takes them.
  const auto deep = [&](std::size_t component, std::size_t length) {
    std::string path;
    // Another directory is added only while it, its slash, at least one 'z' and the 6 bytes of
    // "/B.ANS" still fit. For deep(120, 300) that gives two directories, 242 bytes, then 52 times
    // 'z' and the file name: 300. The last directory's name has at most component + 1 bytes,
    // within the limit of 255 for the components used here.
    for (char c = 'a'; path.size() + component + 1 + 1 + 6 <= length; ++c) {
      path += std::string(component, c) + "/";
      // The result is ignored on purpose: calls with the same component share their first
      // directories, and the overlong paths can't be made to their full depth.
      mkdir(dir.file(path).c_str(), 0755);
    }
    path += std::string(length - path.size() - 6, 'z');
    mkdir(dir.file(path).c_str(), 0755);
    return path + "/B.ANS";
  };
  const std::string fresh = kHeader + kRanked + kFooter + kSignature;
  // 4000 rather than 4095, because the test reads the file back with its own directory put in
  // front, and that longer path must be within the limit too.
  for (const std::string& path : {deep(120, 300), deep(250, 4000)}) {
    ASSERT_EQ(path.size() % 100, 0u);
    const RunResult r = run({path, "3"});
    EXPECT_EQ(r.status, 0) << path.size() << r.err;
    EXPECT_EQ(readFile(dir.file(path)), fresh) << path.size();
    // And as the run's directory.
    const std::string board = path.substr(0, path.rfind('/'));
    for (const char* f : {"KIV.CFG", "USERS.DAT", "KIVDLK1.ANS", "KIVDLK2.ANS", "KIVDLK3.ANS"}) {
      writeFile(dir.file(board + "/" + f), readFile(dir.file(f)));
    }
    const RunResult there = run({"-C", dir.file(board), "C.ANS", "3"});
    EXPECT_EQ(there.status, 0) << path.size() << there.err;
    EXPECT_EQ(readFile(dir.file(board + "/C.ANS")), fresh) << path.size();
  }
  struct Case {
    std::string path;
    std::string reason;
  } refused[] = {
      {std::string(256, 'b') + "/B.ANS",
       "File name too long"},              // a name longer than the system takes
      {deep(250, 4096), "name too long"},  // a path longer than the system takes
      {deep(250, 5000), "name too long"},
  };
  for (const Case& k : refused) {
    const RunResult r = run({k.path});
    EXPECT_EQ(r.status, 1) << k.path.size();
    // The message shows at most 4096 bytes of the path, so the one of 5000 is cut and the others
    // appear whole.
    EXPECT_EQ(r.err, "kivdlk: " + k.path.substr(0, 4096) + ": " + k.reason + "\n") << k.path.size();
  }
  // Only the outermost directories are listed, one for each component length.
  expectOnly({std::string(120, 'a'), std::string(250, 'a')});
}

// --- Ranks that no user fills ------------------------------------------------

class EmptyRanks : public Bulletins {
 protected:
  void SetUp() override {
    Bulletins::SetUp();
    // Three users against the default of ten ranks leave seven ranks, 4 to 10, without a holder.
    writeFile(
        dir.file("USERS.DAT"),
        test::userFile({{"ANN LEE", 0, 1234, 7, 1}, {"BO", 0, 42, 7, 1}, {"CY", 0, 7, 7, 1}}));
  }
};

const std::string kThreeRanked =
    "1  ANN LEE{        }   1234      \r\n"
    "2  BO{        }.....     42    \r\n"
    "3  CY{        }.....      7   \r\n";

// Ranks 4 to 10 made from one line, `rank` standing for the rank's two positions.
std::string unfilled(const std::string& before, const std::string& after) {
  std::string lines;
  for (int rank = 4; rank <= 10; ++rank) {
    lines += before + (rank < 10 ? std::to_string(rank) + " " : "10") + after + "\r\n";
  }
  return lines;
}

TEST_F(EmptyRanks, TheEmptyRankTemplateFillsOrLeavesOutTheRanksNoUserHolds) {
  const std::string ranked = kHeader + kThreeRanked;
  const std::string end = kFooter + kSignature;
  struct Case {
    const char* name;
    // Absent and empty are different cases: without the file the line template fills the ranks,
    // while an empty file leaves them out.
    bool present;
    std::string bytes;
    std::string bulletin;
    const char* file = "KIVDLK4.ANS";
  } cases[] = {
      {"absent", false, "", ranked + unfilled("", " {        }}......      0   ") + end},
      // The '@' takes the empty name: its 10 carried spaces move left over it
      // and the last of them stays; the '#' is the value 0.
      {"a filler", true, "\x1b[1;30m! (free)@          #.\r\nnot read",
       ranked + unfilled("\x1b[1;30m", "(free)           " + std::string("      0   .")) + end},
      // Found whatever the case of its letters, as a DOS board names it.
      {"a filler named in small letters", true, "\x1b[1;30m! (free)@          #.\r\n",
       ranked + unfilled("\x1b[1;30m", "(free)           " + std::string("      0   .")) + end,
       "kivdlk4.ans"},
      // An empty line: seven ranks of CR LF alone.
      {"an empty first line", true, "\r\nnot read", ranked + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + end},
      {"an empty file", true, "", ranked + end},
      {"a first byte of 0x1A", true, "\x1A! (free)\r\n", ranked + end},
  };
  std::string console;
  for (const Case& k : cases) {
    // Both spellings go, or a file from an earlier case could be found in place of this one's.
    std::remove(dir.file("KIVDLK4.ANS").c_str());
    std::remove(dir.file("kivdlk4.ans").c_str());
    if (k.present) writeFile(dir.file(k.file), k.bytes);
    const RunResult r = run({"BULL.ANS"});
    EXPECT_EQ(r.status, 0) << k.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << k.name;
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), k.bulletin) << k.name;
    // The first case, without a template, sets the listing that the later ones must repeat: the
    // template changes the bulletin, not the console.
    if (console.empty()) console = r.console;
    EXPECT_EQ(r.console, console) << k.name << ": the console listing is the same";
  }
}

TEST_F(EmptyRanks, AnEmptyRankTemplateThatCannotBeReadFailsTheRun) {
  // A directory under the template's name is there but can't be read as a file, so it must not
  // pass for an absent template.
  ASSERT_EQ(mkdir(dir.file("KIVDLK4.ANS").c_str(), 0755), 0);
  writeFile(dir.file("BULL.ANS"), "earlier");
  RunResult r = run({"BULL.ANS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: KIVDLK4.ANS: Is a directory\n");
  EXPECT_EQ(readFile(dir.file("BULL.ANS")), "earlier");
  // Written in place, the bulletin ends where the failure struck.
  r = run({});
  EXPECT_EQ(r.status, 1);
  // Standard output can't be taken back, so the header stays. No ranked line follows it, although
  // three users hold ranks: the failure comes before the first rank is written.
  EXPECT_EQ(r.out, kHeader);
}

}  // namespace
}  // namespace kiv
