/*
 * Tests the scan that reads a board's user file and fills rank tables, by writing small fixture
 * files and comparing the tables as text. The UserScan tests put one table at a time through
 * opening, scanning and printing. The ScanThreads tests check how many threads a given number of
 * users gets, with the environment setting present or absent. PartsScan joins the two: it scans
 * one large file into many tables at once under several settings and expects the single-threaded
 * result each time.
 */
#include "core/user_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/text_input.h"
#include "run/metric_catalogue.h"
#include "tests/io_fixture.h"

namespace kiv {
namespace {

using test::FixtureUser;
using test::userFile;
using test::writeFile;

class UserScan : public test::IoFixture {
 protected:
  // The rank count is set before the table is cleared, as scanAll does too. If the file does not
  // open, the table stays as cleared, so a failed open shows up as a wrong ranking.
  void scan(const MetricSpec& spec, int n) {
    table->rankCount = n;
    clear(*table);
    const ScanTarget target{spec.blockRule, &*table};
    if (openUserFile(io(), *file, "USERS.DAT")) {
      scanUsers(io(), *file, *exclusions, &target, 1);
    }
  }
  // Ranks count from 1. A rank that no user fills prints as an empty name and zero, so one user in
  // three ranks gives "ANN=50 =0 =0 ".
  std::string ranking() {
    std::string s;
    for (int p = 1; p <= table->rankCount; ++p) {
      s += std::string(view(at(*table, p).name)) + "=" + std::to_string(at(*table, p).value) + " ";
    }
    return s;
  }
  test::Made<RankTable> table;
  test::Made<RecordFile> file;
  test::Made<ExclusionList> exclusions;
};

// KIV.CFG was never written, so opening it records the first failure. The scan that follows must
// leave that record alone and print nothing, yet still fill the table.
TEST_F(UserScan, AFailureBeforeSilencesTheScanButTheFileIsStillRead) {
  writeFile("USERS.DAT", userFile({{"ANN", 0, 50}}));
  const auto text = std::make_unique<TextIn>();
  openText(io(), *text, "KIV.CFG");
  closeText(io(), *text);
  scan(kDownloadKbSpec, 3);
  EXPECT_EQ(view(io().first.file), "KIV.CFG");
  EXPECT_EQ(view(io().first.reason), "No such file or directory");
  EXPECT_EQ(console(), "");
  EXPECT_EQ(ranking(), "ANN=50 =0 =0 ");
}

// The file on disk has the name less its final X, so an open that cut the name to 255 characters
// would succeed on the wrong file. The console text shows that the announcement comes even when
// the open fails.
TEST_F(UserScan, ANameThatWouldNotFitIsNotCut) {
  writeFile(std::string(255, 'd'), userFile({{"CUT", 0, 5}}));
  const std::string name = std::string(255, 'd') + "X";
  EXPECT_FALSE(openUserFile(io(), *file, name));
  EXPECT_EQ(view(io().first.reason), kNameTooLong);
  EXPECT_EQ(view(io().first.file), name);
  EXPECT_EQ(console(), "CALCULATING");
}

TEST_F(UserScan, AReadOnlyUserFileIsStillScanned) {
  writeFile("USERS.DAT", userFile({{"RO", 0, 3}}));
  ASSERT_EQ(chmod("USERS.DAT", 0444), 0);
  scan(kDownloadKbSpec, 1);
  EXPECT_EQ(ranking(), "RO=3 ");
  EXPECT_FALSE(failed(io()));
}

TEST_F(UserScan, TheUserFileIsOpenedForReadingOnly) {
  writeFile("USERS.DAT", userFile({}));
  ASSERT_TRUE(openUserFile(io(), *file, "USERS.DAT"));
  // The access mode is a field of values and not a set of bits, so it is masked out before it is
  // compared.
  EXPECT_EQ(fcntl(static_cast<int>(file->file.value), F_GETFL) & O_ACCMODE, O_RDONLY);
  closeRecords(io(), *file);
}

TEST_F(UserScan, NamesAreCopiedByTheirLengthByteWithControlsShownAsQuestionMarks) {
  std::string long36(36, 'L');
  // The last number overrides the length byte: 200 still yields just the 36 characters of the
  // name, and 0 yields an empty one. The literal is split before "C" because a hex escape would
  // otherwise take the C as another digit. Bytes 0x7f and 0xfa pass through unchanged.
  writeFile("USERS.DAT", userFile({{long36, 0, 9, 0, 0, 200},
                                   {"ZERO", 0, 8, 0, 0, 0},
                                   {"A\x1b[31mB\x01\x1f"
                                    "C",
                                    0, 7},
                                   {"NOT\x7f\xfa", 0, 6}}));
  scan(kDownloadKbSpec, 4);
  EXPECT_EQ(ranking(), long36 + "=9 =8 A?[31mB??C=7 NOT\x7f\xfa=6 ");
}

TEST_F(UserScan, EachProgramRanksByItsOwnValue) {
  // The fields after the name are upload, download, calls and posts. For posts per call, A gives
  // 40000 * 100 / 4 = 1000000, D gives 29, B rounds down to 0 and C has no calls to divide by, so
  // two ranks stay empty. B's negative kilobytes earn no rank, not even in the ratio, where -5 /
  // -1 would be 5.
  writeFile("USERS.DAT", userFile({
                             {"A", 100, 10, 4, 40000},
                             {"B", -5, -1, 60000, 3},
                             {"C", 65536, 65535, 0, 29},
                             {"D", 0, 1, 100, 29},
                         }));
  struct Case {
    const MetricSpec& spec;
    const char* expected;
  } cases[] = {
      {kDownloadKbSpec, "C=65535 A=10 D=1 =0 "},
      {kUploadKbSpec, "C=65536 A=100 =0 =0 "},
      {kPostsSpec, "A=40000 C=29 D=29 B=3 "},
      {kCallsSpec, "B=60000 D=100 A=4 =0 "},
      {kCallsThreeDigitSpec, "B=60000 D=100 A=4 =0 "},
      {kPostCallPercentSpec, "A=1000000 D=29 =0 =0 "},
      {kUploadDownloadRatioSpec, "A=10 C=1 =0 =0 "},
  };
  for (const Case& k : cases) {
    scan(k.spec, 4);
    EXPECT_EQ(ranking(), k.expected) << k.spec.program;
  }
}

TEST_F(UserScan, EqualValuesRankInFileOrder) {
  writeFile("USERS.DAT", userFile({{"FIRST", 0, 5}, {"SECOND", 0, 5}, {"THIRD", 0, 6}}));
  scan(kDownloadKbSpec, 2);
  EXPECT_EQ(ranking(), "THIRD=6 FIRST=5 ");
}

// The best user is the very last record, so a count kept in 16 signed bits would miss it. The
// console grows by one character per record after the heading.
TEST_F(UserScan, FilesOfMoreThan32768RecordsAreScannedWhole) {
  std::vector<FixtureUser> users(40000, FixtureUser{"U", 0, 1});
  users.back() = {"LAST", 0, 99};
  writeFile("USERS.DAT", userFile(users));
  scan(kDownloadKbSpec, 1);
  EXPECT_EQ(ranking(), "LAST=99 ");
  EXPECT_EQ(console().size(), std::string("CALCULATING").size() + 40000);
}

// KIV_THREADS as given for the test's span; "" removes it.
struct ThreadsSetting {
  explicit ThreadsSetting(const std::string& value) {
    if (value.empty()) {
      unsetenv(kThreadsSetting);
    } else {
      setenv(kThreadsSetting, value.c_str(), 1);
    }
  }
  // Removes the variable instead of restoring an earlier value, so after a nested setting ends it
  // is unset, whatever the outer one gave.
  ~ThreadsSetting() { unsetenv(kThreadsSetting); }
};

TEST(ScanThreads, AFileBelowTheSizeForPartsHasOneThreadWhateverTheSetting) {
  // Division rounded up: the fewest records whose bytes reach the limit. With a limit of 1000 and
  // records of 300 it would be 1299 / 300 = 4.
  const std::uint64_t fewest = (kParallelScanBytes + kRecordSize - 1) / kRecordSize;
  struct Case {
    std::string setting;
    std::uint64_t users;
    int threads;
  } cases[] = {
      {"8", fewest - 1, 1},
      {"8", fewest, 8},
      {"3", fewest, 3},
      {"1", 1000000, 1},
      {"12", fewest, 8},
      {"0008", fewest, 8},
      {"99999999999", fewest, kMaxScanThreads},
  };
  for (const Case& k : cases) {
    const ThreadsSetting setting(k.setting);
    EXPECT_EQ(scanThreads(k.users), k.threads) << k.setting << " " << k.users;
  }
}

TEST(ScanThreads, WithoutANumberTheCoresDecideOnePerPartSize) {
  // As many as the cores allow, and one per kPartBytes of users.
  const std::uint64_t many = 1000000;
  const ThreadsSetting none("");
  const int cores = scanThreads(many);
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, kMaxScanThreads);
  // None of these is a plain positive number, so each must give the same count as no setting at
  // all.
  for (const char* passedOver : {"", "0", "-2", "2x", " 2", "two"}) {
    const ThreadsSetting setting(passedOver);
    EXPECT_EQ(scanThreads(many), cores) << passedOver;
  }
  // One record past what two whole parts hold, which must not yet earn a third thread.
  const std::uint64_t twoParts = 2 * kPartBytes / kRecordSize + 1;
  if (twoParts * kRecordSize >= kParallelScanBytes) {
    EXPECT_LE(scanThreads(twoParts), 2);
  }
  const std::uint64_t fewest = (kParallelScanBytes + kRecordSize - 1) / kRecordSize;
  EXPECT_LE(static_cast<std::uint64_t>(scanThreads(fewest)), fewest * kRecordSize / kPartBytes);
}

class PartsScan : public test::IoFixture {
 protected:
  // Every program's rule, twice, at rank counts from none to all; the
  // tables as the scan leaves them, with KIV_THREADS as given.
  std::string scanAll(const std::string& threads) {
    const ThreadsSetting setting(threads);
    freshIo();
    loadExclusions(io(), *text, "KIVEXCL.TXT", *exclusions);
    // There must be as many counts as there are tables, since both are indexed together. A count
    // of 0 adds just an empty line to the result.
    const int counts[] = {100, 1, 0, 7, 100, 55, 3, 100, 2, 100, 10, 100, 99, 64};
    ScanTarget targets[std::size(counts)];
    for (std::size_t t = 0; t < std::size(counts); ++t) {
      tables[t].rankCount = counts[t];
      clear(tables[t]);
      targets[t] = ScanTarget{kCatalogue[t % kCatalogueSize]->blockRule, &tables[t]};
    }
    EXPECT_TRUE(openUserFile(io(), *file, "USERS.DAT"));
    scanUsers(io(), *file, *exclusions, targets, static_cast<int>(std::size(counts)));
    EXPECT_FALSE(failed(io())) << view(io().first.reason);
    // Of the console, the heading and the total length are kept, so runs also have to agree on how
    // much they printed.
    std::string s = console().substr(0, 11) + std::to_string(console().size()) + "\n";
    for (std::size_t t = 0; t < std::size(counts); ++t) {
      for (int p = 1; p <= tables[t].rankCount; ++p) {
        s += std::string(view(at(tables[t], p).name)) + "=" +
             std::to_string(at(tables[t], p).value) + " ";
      }
      s += "\n";
    }
    return s;
  }
  RankTable tables[14];
  test::Made<TextIn> text;
  test::Made<RecordFile> file;
  test::Made<ExclusionList> exclusions;
};

TEST_F(PartsScan, EveryTableIsTheOneAScanInFileOrderLeaves) {
  // Few distinct values, so that equal ones fill every table from every
  // part; some users excluded, among them whole runs of equal values.
  std::mt19937 random(4242);
  // The 3001 extra records put the file past the size limit, without which each setting would scan
  // on one thread and the comparison would prove nothing.
  const int users = static_cast<int>(kParallelScanBytes / kRecordSize) + 3001;
  std::vector<FixtureUser> list;
  for (int i = 0; i < users; ++i) {
    // Braces evaluate their initialisers from left to right, so the fixed seed yields the same
    // users on each run; in a parenthesised call the order of the draws would be open.
    FixtureUser u{std::string("U").append(std::to_string(i)),
                  static_cast<std::int32_t>(random() % 9), static_cast<std::int32_t>(random() % 6),
                  static_cast<std::uint16_t>(random() % 4),
                  static_cast<std::uint16_t>(random() % 7)};
    if (random() % 50 == 0) u.name = "SYSOP";
    list.push_back(u);
  }
  writeFile("USERS.DAT", userFile(list));
  writeFile("KIVEXCL.TXT", "sysop\r\nU17\r\n");
  const std::string one = scanAll("1");
  EXPECT_EQ(one.substr(0, 11), "CALCULATING");
  for (const char* threads : {"2", "3", "4", "5", "6", "7", "8", ""}) {
    EXPECT_EQ(scanAll(threads), one) << threads << " threads";
  }
}

}  // namespace
}  // namespace kiv
