/*
 * Checks the list of users who are left out of a bulletin, first on the loader alone and then
 * through whole runs of kivdlk. The Exclusions fixture writes X.TXT, loads it into an
 * ExclusionList and looks at the matches or at the first error recorded. The ExcludedUsers fixture
 * builds a small board in a temporary directory, and its tests compare console, bulletin and
 * diagnostics once KIVEXCL.TXT is added, faulty or named as the output.
 */
#include "core/exclusion_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/io_fixture.h"

namespace kiv {
namespace {

using test::writeFile;

class Exclusions : public test::IoFixture {
 protected:
  // The same list is loaded again for each case, so a name left over from an earlier file would
  // make a later case fail.
  bool excludes(const std::string& file, const std::string& name) {
    freshIo();
    writeFile("X.TXT", file);
    loadExclusions(io(), *text, "X.TXT", *list);
    EXPECT_FALSE(failed(io())) << file;
    return isExcluded(*list, makeText<kNameCapacity>(name));
  }
  test::Made<TextIn> text;
  test::Made<ExclusionList> list;
};

TEST_F(Exclusions, Matching) {
  // Case and outer blanks or tabs do not count, but inner blanks do: "sys  op" is not "SYS OP".
  // The bytes 0x81 and 0x9A stay distinct, so folding does not join them. A ';' as the first
  // character after blanks makes a comment, CR, LF or both end a line, and 0x1A ends the file. A
  // UTF-8 byte order mark is skipped at the start of the file but not on a later line. The last
  // case is a name of 36 characters, which is still accepted.
  struct Case {
    std::string file;
    std::string name;
    bool excluded;
  } cases[] = {
      {"guest\r\n", "GUEST", true},
      {"guest\r\n", "Guest", true},
      {"GUEST\n", "guest", true},
      {"guest\r\n", "GUEST   ", true},
      {"guest\r\n", " GUEST", true},
      {"guest\r\n", " \tGUEST  ", true},
      {"guest\r\n", "GUESTS", false},
      {"  Sys Op  \r\n", "SYS OP", true},
      {"\tSys Op\t\n", "sys op", true},
      {"sys  op\r\n", "SYS OP", false},
      {"M\x81LLER\r\n", "M\x81LLER", true},
      {"m\x81ller\r\n", "M\x81LLER", true},
      {"M\x81LLER\r\n", "M\x9aLLER", false},
      {"; guest\r\n", "; GUEST", false},
      {"; guest\r\nguest\r\n", "GUEST", true},
      {"  ;guest\r\n", "GUEST", false},
      {"\r\n\r\n\nguest", "GUEST", true},
      {"a\rguest\rb", "GUEST", true},
      {"a\x1Aguest\r\n", "GUEST", false},
      {"", "GUEST", false},
      {"\xEF\xBB\xBFguest\r\n", "GUEST", true},
      {"\xEF\xBB\xBF; the guests\r\nguest\r\n", "GUEST", true},
      {"guest\r\n\xEF\xBB\xBFsysop\r\n", "SYSOP", false},
      {std::string(36, 'x') + "\r\n", std::string(36, 'X'), true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(excludes(k.file, k.name), k.excluded) << k.file << "|" << k.name;
}

TEST_F(Exclusions, AMissingFileExcludesNobody) {
  // X.TXT is not written here: the list is optional, so its absence is no error.
  loadExclusions(io(), *text, "X.TXT", *list);
  EXPECT_FALSE(failed(io()));
  EXPECT_EQ(list->count, 0);
}

TEST_F(Exclusions, ErrorsOfTheFileNameItsLine) {
  std::string hundred;
  // The names "USER 0" to "USER 99" fill the list exactly; one more must fail.
  for (int i = 0; i < 100; ++i) hundred += "USER " + std::to_string(i) + "\r\n";
  struct Case {
    std::string file;
    std::string_view reason;
    int line;
  } cases[] = {
      {"ok\r\n; comment\r\n" + std::string(37, 'x') + "\r\n", kNameTooLongToExclude, 3},
      {std::string(300, 'y') + "\n", kLineTooLong, 1},
      {"ok\r\n" + std::string(300, ' ') + "GUEST\r\n", kLineTooLong, 2},
      {std::string(255, ' ') + "\r\nok\r\n", std::string_view(), 0},
      {"; " + std::string(300, 'c') + "\r\nok\r\n", std::string_view(), 0},
      {hundred, std::string_view(), 0},
      {"; comment\r\n" + hundred + "one more\r\n", kTooManyExcluded, 102},
  };
  for (const Case& k : cases) {
    freshIo();
    writeFile("X.TXT", k.file);
    loadExclusions(io(), *text, "X.TXT", *list);
    EXPECT_EQ(view(io().first.reason), k.reason) << k.file.size();
    EXPECT_EQ(io().first.line, k.line) << k.file.size();
    if (!k.reason.empty()) {
      EXPECT_EQ(view(io().first.file), "X.TXT");
    }
  }
}

// --- End to end -------------------------------------------------------------

class ExcludedUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir.file("KIV.CFG"), "\r\n");
    // GUEST and Co Sysop have the highest counts, so leaving them out moves ANN and BO to the top.
    // The blanks stored after "Co Sysop" must not prevent its match.
    test::writeFile(
        dir.file("USERS.DAT"),
        test::userFile({{"GUEST", 0, 900}, {"ANN", 0, 50}, {"Co Sysop  ", 0, 800}, {"BO", 0, 40}}));
    test::writeFile(dir.file("KIVDLK1.ANS"), "");
    // The name and the 10 characters carried after it end at position 23.
    test::writeFile(dir.file("KIVDLK2.ANS"), "! @" + std::string(20, ' ') + "#\r\n");
    test::writeFile(dir.file("KIVDLK3.ANS"), "");
  }
  test::RunResult run() {
    test::RunOptions options;
    options.args = {"BULL.ANS", "3"};
    return test::runProgram("kivdlk", dir.path, options);
  }
  test::TempDir dir;
};

TEST_F(ExcludedUsers, VanishFromListingAndBulletinWhileTheirDotsStay) {
  // The run without a list shows that GUEST leads, so its absence later is the list's doing.
  const test::RunResult before = run();
  ASSERT_EQ(before.status, 0);
  EXPECT_EQ(test::readFile(dir.file("BULL.ANS")).substr(0, 7), "1 GUEST");

  test::writeFile(dir.file("KIVEXCL.TXT"),
                  "; accounts that are not callers\r\nguest\r\n  co sysop\r\n");
  const test::RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string pad(15, ' ');
  // The heading keeps four dots, as many as the file has users, though two are excluded. A name
  // and its dots fill 25 columns: 3 + 22 for ANN, 2 + 23 for BO and 0 + 25 for the empty third
  // place.
  EXPECT_EQ(r.console, "CALCULATING....\r\n\r\n" + pad + "1] ANN" + std::string(22, '.') +
                           " 50\r\n" + pad + "2] BO" + std::string(23, '.') + " 40\r\n" + pad +
                           "3] " + std::string(25, '.') + "  0\r\n");
  // Pads the name to 21 columns, so "ANN" is followed by 18 blanks before the field.
  const auto line = [](int rank, const std::string& name, const std::string& field) {
    return std::to_string(rank) + " " + name + std::string(21 - name.size(), ' ') + field + "\r\n";
  };
  const std::string lines =
      line(1, "ANN", "     50    ") + line(2, "BO", "     40    ") + line(3, "", "      0   ");
  EXPECT_EQ(test::readFile(dir.file("BULL.ANS")).substr(0, lines.size()), lines);
}

TEST_F(ExcludedUsers, AFaultyFileKeepsTheEarlierBulletin) {
  test::writeFile(dir.file("BULL.ANS"), "earlier");
  std::string many;
  for (int i = 0; i < 101; ++i) many += "NOBODY " + std::to_string(i) + "\n";
  struct Case {
    std::string file;
    std::string diagnostic;
  } cases[] = {
      {"guest\r\n" + std::string(40, 'n') + "\r\n",
       "kivdlk: KIVEXCL.TXT: line 2: name longer than 36 characters\n"},
      {many, "kivdlk: KIVEXCL.TXT: line 101: more than 100 names\n"},
  };
  for (const Case& k : cases) {
    test::writeFile(dir.file("KIVEXCL.TXT"), k.file);
    const test::RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, k.diagnostic);
    // The old content must survive, so the list has to be checked before the bulletin is replaced.
    EXPECT_EQ(test::readFile(dir.file("BULL.ANS")), "earlier");
  }
  std::remove(dir.file("KIVEXCL.TXT").c_str());
  // A directory in the list's place exists but cannot be read as a file, and unlike a missing list
  // that is an error.
  ASSERT_EQ(mkdir(dir.file("KIVEXCL.TXT").c_str(), 0755), 0);
  const test::RunResult unreadable = run();
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "kivdlk: KIVEXCL.TXT: Is a directory\n");
  EXPECT_EQ(test::readFile(dir.file("BULL.ANS")), "earlier");
}

TEST_F(ExcludedUsers, TheListIsAnInputThatNoBulletinReplaces) {
  test::writeFile(dir.file("KIVEXCL.TXT"), "guest\r\n");
  test::RunOptions options;
  // The bulletin's name is that of the list itself; the run must refuse it and leave the list's
  // bytes as they were.
  options.args = {"KIVEXCL.TXT"};
  const test::RunResult r = test::runProgram("kivdlk", dir.path, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: KIVEXCL.TXT: names the board's KIVEXCL.TXT; refused\n");
  EXPECT_EQ(test::readFile(dir.file("KIVEXCL.TXT")), "guest\r\n");
}

}  // namespace
}  // namespace kiv
