#include "core/user_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run/board_config.h"
#include "tests/run_fixture.h"

namespace kiv {
namespace {

using test::FixtureUser;
using test::userFile;
using test::writeFile;

class UserScan : public test::RunFixture {
 protected:
  void scan(const MetricSpec& spec, int n) {
    run().tables[0].rankCount = n;
    clear(run().tables[0]);
    readBoardConfig(run().io, run().text, run().dataPath, nullptr);
    loadExclusions(run().io, run().text, run().exclusions);
    const ScanTarget target{spec.blockRule, &run().tables[0]};
    scanUsers(run().io, run().users, run().dataPath, run().exclusions, &target, 1);
  }
  std::string ranking() {
    std::string s;
    for (int p = 1; p <= run().tables[0].rankCount; ++p) {
      s += std::string(view(at(run().tables[0], p).name)) + "=" +
           std::to_string(at(run().tables[0], p).value) + " ";
    }
    return s;
  }
};

TEST_F(UserScan, ConfigFirstLineIsTheDataPath) {
  struct Case {
    std::string config;
    std::string expected;
  } cases[] = {
      {"\\BBS\\\r\nsecond", "/BBS/"},     {"BBS\\DATA", "BBS/DATA"},
      {"/srv/bbs/ \r\n", "/srv/bbs/ "},   {"/srv/bbs/\nsecond\n", "/srv/bbs/"},
      {"/srv/bbs/\rsecond", "/srv/bbs/"}, {std::string(300, 'p') + "\r\n", std::string(255, 'p')},
      {"\x1A/srv/bbs/\r\n", ""},          {"", ""},
      {"\r\n/srv/bbs/\r\n", ""},          {"\xEF\xBB\xBF/srv/bbs/\r\n", "/srv/bbs/"},
      {"\xEF\xBB\xBF\r\n", ""},           {"\xEF\xBB/srv/\r\n", "\xEF\xBB/srv/"},
  };
  for (const Case& k : cases) {
    writeFile("KIV.CFG", k.config);
    run().dataPath.length = 0;
    readBoardConfig(run().io, run().text, run().dataPath, nullptr);
    EXPECT_EQ(view(run().dataPath), k.expected) << k.config;
    EXPECT_FALSE(failed(run().io));
  }
}

TEST_F(UserScan, AMissingConfigSilencesTheScanButTheFileIsStillRead) {
  writeFile("USERS.DAT", userFile({{"ANN", 0, 50}}));
  scan(kDownloadKbSpec, 3);
  EXPECT_EQ(view(run().io.first.file), "KIV.CFG");
  EXPECT_EQ(view(run().io.first.reason), "No such file or directory");
  EXPECT_EQ(console(), "");
  EXPECT_EQ(ranking(), "ANN=50 =0 =0 ");
}

TEST_F(UserScan, TheDataPathIsPutDirectlyInFrontOfTheFileName) {
  ASSERT_EQ(mkdir("data", 0700), 0);
  writeFile("data/USERS.DAT", userFile({{"IN DIR", 0, 5}}));
  writeFile("dataUSERS.DAT", userFile({{"JOINED", 0, 7}}));
  writeFile("KIV.CFG", "data/\r\n");
  scan(kDownloadKbSpec, 1);
  EXPECT_EQ(ranking(), "IN DIR=5 ");
  writeFile("KIV.CFG", "data\r\n");
  scan(kDownloadKbSpec, 1);
  EXPECT_EQ(ranking(), "JOINED=7 ");
}

TEST_F(UserScan, ANameThatWouldNotFitIsNotCut) {
  writeFile("KIV.CFG", std::string(250, 'd') + "\r\n");
  scan(kDownloadKbSpec, 1);
  EXPECT_EQ(view(run().io.first.reason), kNameTooLong);
  EXPECT_EQ(console(), "CALCULATING");
}

TEST_F(UserScan, AReadOnlyUserFileIsStillScanned) {
  writeFile("KIV.CFG", "");
  writeFile("USERS.DAT", userFile({{"RO", 0, 3}}));
  ASSERT_EQ(chmod("USERS.DAT", 0444), 0);
  scan(kDownloadKbSpec, 1);
  EXPECT_EQ(ranking(), "RO=3 ");
  EXPECT_FALSE(failed(run().io));
}

TEST_F(UserScan, TheUserFileIsOpenedForReadingOnly) {
  writeFile("USERS.DAT", userFile({}));
  openRecords(run().io, run().users, "USERS.DAT");
  EXPECT_EQ(fcntl(static_cast<int>(run().users.file.value), F_GETFL) & O_ACCMODE, O_RDONLY);
  closeRecords(run().io, run().users);
}

TEST_F(UserScan, NamesAreCopiedByTheirLengthByteWithControlsShownAsQuestionMarks) {
  writeFile("KIV.CFG", "");
  std::string long36(36, 'L');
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
  writeFile("KIV.CFG", "");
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
  writeFile("KIV.CFG", "");
  writeFile("USERS.DAT", userFile({{"FIRST", 0, 5}, {"SECOND", 0, 5}, {"THIRD", 0, 6}}));
  scan(kDownloadKbSpec, 2);
  EXPECT_EQ(ranking(), "THIRD=6 FIRST=5 ");
}

TEST_F(UserScan, FilesOfMoreThan32768RecordsAreScannedWhole) {
  writeFile("KIV.CFG", "");
  std::vector<FixtureUser> users(40000, FixtureUser{"U", 0, 1});
  users.back() = {"LAST", 0, 99};
  writeFile("USERS.DAT", userFile(users));
  scan(kDownloadKbSpec, 1);
  EXPECT_EQ(ranking(), "LAST=99 ");
  EXPECT_EQ(console().size(), std::string("CALCULATING").size() + 40000);
}

}  // namespace
}  // namespace kiv
