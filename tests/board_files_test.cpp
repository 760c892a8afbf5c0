// A bulletin path that names one of the board's files, by any case of its
// letters, through "..", through links, existing or not, is refused: exit 1,
// one diagnostic, and nothing created or changed.
#include "run/board_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

const std::string kConfig = ": names the board's KIV.CFG; refused\n";
const std::string kExclusions = ": names the board's KIVEXCL.TXT; refused\n";
const std::string kTemplate = ": names one of the board's templates; refused\n";
const std::string kUsers = ": names the board's user file; refused\n";
const std::string kHistory = ": names the board's KIVHIST.DAT; refused\n";
const std::string kHistoryBackup = ": names the board's KIVHIST.BAK; refused\n";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Every file under `root` with its bytes, links as their targets.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const std::string& sub : {std::string(""), std::string("data/")}) {
    for (const std::string& name : TempDir::namesIn(root + "/" + sub)) {
      const std::string path = root + "/" + sub + name;
      struct stat st;
      lstat(path.c_str(), &st);
      char link[4096] = "";
      if (S_ISLNK(st.st_mode)) {
        link[readlink(path.c_str(), link, sizeof link - 1)] = '\0';
        files[sub + name] = std::string("-> ") + link;
      } else if (S_ISREG(st.st_mode)) {
        files[sub + name] = readFile(path);
      } else {
        files[sub + name] = "(other)";
      }
    }
  }
  return files;
}

// A board whose own files are named in upper or in lower case.
void makeBoard(const TempDir& dir, bool lowerCase) {
  auto name = [&](const std::string& n) { return dir.file(lowerCase ? lower(n) : n); };
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  // The job lines, which the seven programs do not run, name templates of
  // their own; a line in error is passed over.
  writeFile(name("KIV.CFG"), "data/\r\nkivulk bull/ul.ans 5 templates=ULM\r\nkivcal\r\n");
  writeFile(dir.file(lowerCase ? "data/users.dat" : "data/USERS.DAT"),
            userFile({{"ANN", 0, 5}, {"BO", 0, 3}}));
  writeFile(name("KIVDLK1.ANS"), "head\r\n");
  writeFile(name("KIVDLK2.ANS"), "! @  \r\n");
  writeFile(name("KIVDLK3.ANS"), "foot\r\n");
  writeFile(name("KIVPST2.ANS"), "! @ #\r\n");
  ASSERT_EQ(link(name("KIVDLK1.ANS").c_str(), dir.file("data/HARD.ANS").c_str()), 0);
  ASSERT_EQ(symlink(".", dir.file("here").c_str()), 0);
  ASSERT_EQ(symlink("KIVRAT1.ANS", dir.file("SHOW.ANS").c_str()), 0);
  ASSERT_EQ(symlink("../kiv.cfg", dir.file("data/cfg.ans").c_str()), 0);
}

TEST(BoardFiles, PathsThatNameABoardFileAreRefused) {
  struct Case {
    std::string path;
    const std::string& reason;
  } cases[] = {
      {"KIV.CFG", kConfig},
      {"kiv.cfg", kConfig},
      {"KIVDLK2.ANS", kTemplate},
      {"kivdlk2.ans", kTemplate},
      {"KIVDLK4.ANS", kTemplate},  // the optional template, missing
      {"KIVPST2.ANS", kTemplate},  // another program's, existing
      {"kivcall3.ans", kTemplate},
      {"KIVEXCL.TXT", kExclusions},  // absent
      {"data/USERS.DAT", kUsers},
      {"data/users.dat", kUsers},
      {"data/../data/Users.Dat", kUsers},
      {"data/../KIVDLK1.ANS", kTemplate},
      {"./data/../kivulk1.ans", kTemplate},
      {"here/KIVDLK3.ANS", kTemplate},
      {"here/here/data/USERS.DAT", kUsers},
      {"SHOW.ANS", kTemplate},  // a link to where a template would be
      {"data/cfg.ans", kConfig},
      {"data/HARD.ANS", kTemplate},  // a second name of a template
      {"KIVHIST.DAT", kHistory},     // absent
      {"kivhist.dat", kHistory},
      {"here/data/../KivHist.Dat", kHistory},
      {"KIVHIST.BAK", kHistoryBackup},  // absent
      {"kivhist.bak", kHistoryBackup},
      {"ULM2.ANS", kTemplate},  // a job line's own stem, absent
      {"ulm4.ans", kTemplate},
  };
  for (const bool lowerCase : {false, true}) {
    TempDir dir;
    makeBoard(dir, lowerCase);
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({dir.file("KIV.CFG"), kConfig});
    const auto before = snapshot(dir.path);
    for (const Case& k : all) {
      RunOptions options;
      options.args = {k.path, "2"};
      const RunResult r = runProgram("kivdlk", dir.path, options);
      EXPECT_EQ(r.status, 1) << k.path << (lowerCase ? " (lower case)" : "");
      EXPECT_EQ(r.err, "kivdlk: " + k.path + k.reason) << (lowerCase ? " (lower case)" : "");
      EXPECT_EQ(snapshot(dir.path), before) << k.path;
    }
    // The same board takes a bulletin of any other name.
    RunOptions options;
    options.args = {"data/TOP.ANS", "2"};
    const RunResult r = runProgram("kivdlk", dir.path, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("data/TOP.ANS")),
              "head\r\n1 ANN\r\n2 BO \r\nfoot\r\n" + kSignature);
  }
}

// However many files of the run's directory have a board file's name
// regardless of case, none of the board's files is crowded out: every one is
// refused by its identity as well as by its name. With more spellings than
// the run keeps from its one listing, each bulletin lists them itself.
class JunkInTheDirectory : public ::testing::TestWithParam<int> {};

TEST_P(JunkInTheDirectory, CrowdsOutNoBoardFile) {
  TempDir dir;
  std::filesystem::copy(std::string(KIV_SOURCE_DIR) + "/examples/board", dir.path);
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  ASSERT_EQ(rename(dir.file("USERS.DAT").c_str(), dir.file("data/USERS.DAT").c_str()), 0);
  writeFile(dir.file("KIV.CFG"), "data/\r\n");
  // Spellings of kivpcr1.ans, none of them the board's own KIVPCR1.ANS.
  const std::string junk = "kivpcr1.ans";
  std::string last;
  for (int mask = 0; mask < GetParam(); ++mask) {
    std::string name = junk;
    for (std::size_t i = 0, bit = 0; i < name.size(); ++i) {
      if (std::isalpha(static_cast<unsigned char>(name[i])) && (mask >> bit++ & 1)) {
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
      }
    }
    writeFile(dir.file(name), "junk " + name + "\r\n");
    last = name;
  }
  struct Case {
    std::string linked;  // the board's file that bull/LINK.ANS is a second name of
    const std::string& reason;
  } cases[] = {
      {"data/USERS.DAT", kUsers}, {"KIV.CFG", kConfig},        {"KIVEXCL.TXT", kExclusions},
      {"KIVDLK2.ANS", kTemplate}, {"KIVCALL4.ANS", kTemplate}, {"KIVPCR1.ANS", kTemplate},
      {last, kTemplate},
  };
  const auto before = snapshot(dir.path);
  for (const Case& k : cases) {
    const std::string link = dir.file("bull/LINK.ANS");
    ASSERT_EQ(::link(dir.file(k.linked).c_str(), link.c_str()), 0) << k.linked;
    RunOptions options;
    options.args = {"-q", "bull/LINK.ANS"};
    const RunResult r = runProgram("kivdlk", dir.path, options);
    EXPECT_EQ(r.status, 1) << k.linked;
    EXPECT_EQ(r.err, "kivdlk: bull/LINK.ANS" + k.reason) << k.linked;
    EXPECT_TRUE(snapshot(dir.path) == before) << k.linked << " changed";
    ASSERT_EQ(unlink(link.c_str()), 0);
  }
  RunOptions options;
  options.args = {"-q", "bull/TOP.ANS"};
  const RunResult r = runProgram("kivdlk", dir.path, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readFile(dir.file("bull/TOP.ANS")), "");
  EXPECT_TRUE(snapshot(dir.path) == before) << "a board file changed";
}

INSTANTIATE_TEST_SUITE_P(BoardFiles, JunkInTheDirectory,
                         ::testing::Values(40, kMaxBoardEntries + 40));

}  // namespace
}  // namespace kiv::test
