// KIV.CFG's first line, the data path, and the user file's name made of it.
#include "run/board_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/user_scan.h"
#include "run/board_names.h"
#include "run/metric_catalogue.h"
#include "tests/io_fixture.h"

namespace kiv {
namespace {

using test::userFile;
using test::writeFile;

class BoardConfig : public test::IoFixture {
 protected:
  // The data path that KIV.CFG gives.
  std::string dataPath() {
    path->length = 0;
    readBoardConfig(io(), *text, *path, nullptr);
    EXPECT_FALSE(failed(io()));
    return std::string(view(*path));
  }
  test::Made<TextIn> text;
  test::Made<LongText> path;
};

TEST_F(BoardConfig, TheFirstLineIsTheDataPath) {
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
    EXPECT_EQ(dataPath(), k.expected) << k.config;
  }
}

// A DOS drive, from A: to Z: in either case, names nothing on a system
// without drives; anything else before a colon is a name.
TEST_F(BoardConfig, EveryDosDriveIsRefusedWhereThereAreNone) {
  for (const char* drive : {"A:", "C:", "Z:", "a:", "z:"}) {
    freshIo();
    writeFile("KIV.CFG", std::string(drive) + "\\BBS\\\r\n");
    path->length = 0;
    EXPECT_FALSE(readBoardConfig(io(), *text, *path, nullptr)) << drive;
    EXPECT_EQ(view(io().first.reason), "no drive '" + std::string(drive) + "' on this system")
        << drive;
  }
  // Anything else before a colon is a name.
  const char* const names[][2] = {
      {"@:\\BBS\\", "@:/BBS/"}, {"[:\\BBS\\", "[:/BBS/"}, {"1:\\BBS\\", "1:/BBS/"}};
  for (const auto& name : names) {
    freshIo();
    writeFile("KIV.CFG", std::string(name[0]) + "\r\n");
    EXPECT_EQ(dataPath(), name[1]) << name[0];
  }
}

// No separator is added: the user file read is the one the joined name opens.
TEST_F(BoardConfig, TheDataPathIsPutDirectlyInFrontOfTheUserFileName) {
  ASSERT_EQ(mkdir("data", 0700), 0);
  writeFile("data/USERS.DAT", userFile({{"IN DIR", 0, 5}}));
  writeFile("dataUSERS.DAT", userFile({{"JOINED", 0, 7}}));
  struct Case {
    std::string config;
    std::string userFile;
    std::string ranked;
  } cases[] = {
      {"data/\r\n", "data/USERS.DAT", "IN DIR"},
      {"data\r\n", "dataUSERS.DAT", "JOINED"},
      {"\r\n", "USERS.DAT", ""},
  };
  for (const Case& k : cases) {
    writeFile("KIV.CFG", k.config);
    dataPath();
    EXPECT_EQ(view(userFilePath(*path)), k.userFile);
    if (k.ranked.empty()) continue;
    test::Made<RankTable> table;
    table->rankCount = 1;
    clear(*table);
    test::Made<RecordFile> users;
    test::Made<ExclusionList> nobody;
    const ScanTarget target{kDownloadKbSpec.blockRule, &*table};
    ASSERT_TRUE(openUserFile(io(), *users, view(userFilePath(*path))));
    scanUsers(io(), *users, *nobody, &target, 1);
    EXPECT_EQ(view(at(*table, 1).name), k.ranked);
  }
}

}  // namespace
}  // namespace kiv
