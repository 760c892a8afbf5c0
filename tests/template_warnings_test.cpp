// Warnings about templates, end to end: one line on standard error after the
// bulletin, which stays byte for byte as it would be without them.
#include "bulletin/template_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

using test::readFile;
using test::RunResult;
using test::writeFile;

using test::kSignature;

// SetUp writes what stays the same for a test, and run() writes the users and the line template
// anew, so one test can call it several times in one directory and compare the bulletins.
class TemplateWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("KIV.CFG"), "\r\n");
    writeFile(dir.file("KIVDLK1.ANS"), "head\r\n");
    writeFile(dir.file("KIVDLK3.ANS"), "foot\r\n");
  }
  // The template is given without its line end, since the lengths in the warnings do not count the
  // CR LF added here.
  RunResult run(const std::vector<test::FixtureUser>& users, const std::string& lineTemplate,
                const std::string& count = "3",
                test::ConsoleKind console = test::ConsoleKind::Terminal) {
    writeFile(dir.file("USERS.DAT"), test::userFile(users));
    writeFile(dir.file("KIVDLK2.ANS"), lineTemplate + "\r\n");
    test::RunOptions options;
    options.args = {"BULL.ANS", count};
    options.console = console;
    return test::runProgram("kivdlk", dir.path, options);
  }
  std::string bulletin() { return readFile(dir.file("BULL.ANS")); }
  test::TempDir dir;
};

// The whole expected line, its line end included, so that a comparison with standard error also
// catches anything written beside it.
std::string warning(int rank, int length, int room) {
  return "kivdlk: KIVDLK2.ANS: warning: the name at rank " + std::to_string(rank) + " has " +
         std::to_string(length) + " characters; the line template has room for " +
         std::to_string(room) + "\n";
}

// The name takes the place of the '@' and pushes the text behind it to the right over the filler:
// '@' and 6 dots make 7. An eighth character pushes the closing brace one further. At the end of
// the line the brace is lost; on a '#' it replaces the number's field, so no 5 is printed; on an
// ESC it leaves "[0m" behind as plain text.
TEST_F(TemplateWarnings, ANameThatDoesNotFitIsReportedAndTheBulletinStaysAsItWas) {
  // Each template carries "{........}" behind the name and leaves 6 filler
  // characters after it: room for 7.
  struct Case {
    const char* what;
    std::string lineTemplate;
    std::string name;
    std::string line;  // rank 1
    std::string err;
  } cases[] = {
      {"the end of the line, fits", "! @{........}......", "SEVEN_7", "1 SEVEN_7{........}", ""},
      {"the end of the line, one too long", "! @{........}......", "EIGHT_88",
       "1 EIGHT_88{........", warning(1, 8, 7)},
      {"a '#', fits", "! @{........}......#", "SEVEN_7", "1 SEVEN_7{........}      5   ", ""},
      {"a '#', one too long", "! @{........}......#", "EIGHT_88", "1 EIGHT_88{........}",
       warning(1, 8, 7)},
      {"an ESC, fits", "! @{........}......\x1b[0m", "SEVEN_7", "1 SEVEN_7{........}\x1b[0m", ""},
      {"an ESC, one too long", "! @{........}......\x1b[0m", "EIGHT_88", "1 EIGHT_88{........}[0m",
       warning(1, 8, 7)},
  };
  for (const Case& k : cases) {
    const RunResult r = run({{k.name, 0, 5}}, k.lineTemplate, "1");
    EXPECT_EQ(r.status, 0) << k.what;
    // Compared even where nothing is expected: a name that just fits must leave standard error
    // empty.
    EXPECT_EQ(r.err, k.err) << k.what;
    EXPECT_EQ(bulletin(), "head\r\n" + k.line + "\r\nfoot\r\n" + kSignature) << k.what;
  }
}

// All three names are too long for the '@' and its 5 dots. The longest is reported, and of the two
// with 10 characters the one with the better rank, 2.
TEST_F(TemplateWarnings, OnceForTheLongestNameAfterTheBulletin) {
  const std::string lineTemplate = "!. @{        }.....#";  // room for 6
  const RunResult r = run({{"NINE_CHRS", 0, 30}, {"TEN_CHARSS", 0, 20}, {"TEN_CHARS2", 0, 10}},
                          lineTemplate, "3", test::ConsoleKind::None);
  EXPECT_EQ(r.status, 0);
  // Without a terminal the console is standard error: the warning follows it.
  const std::string expected = warning(2, 10, 6);
  ASSERT_GT(r.err.size(), expected.size());
  EXPECT_EQ(r.err.substr(r.err.size() - expected.size()), expected);
  EXPECT_EQ(r.err.find("warning"), r.err.rfind("warning"));  // once
  // Shows that the console's output did go to standard error, without which the check of the order
  // would prove nothing.
  EXPECT_NE(r.err.find("CALCULATING"), std::string::npos);
}

TEST_F(TemplateWarnings, AFailedRunWritesItsOneLineAlone) {
  std::remove(dir.file("KIVDLK3.ANS").c_str());
  // The name of 8 characters and the template of 320 bytes would each earn a warning if the run
  // succeeded.
  const RunResult r = run({{"EIGHT_88", 0, 5}}, "! @{........}......#" + std::string(300, ' '));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivdlk: KIVDLK3.ANS: No such file or directory\n");
}

TEST_F(TemplateWarnings, ALineTemplateOver255BytesIsCutAndReported) {
  const std::string start = "! @{........}";
  const std::string cut = start + std::string(255 - start.size(), '.');
  // A template of exactly 255 bytes gives no warning, and its bulletin is the measure for the
  // longer ones.
  ASSERT_EQ(run({{"ANN", 0, 5}}, cut).err, "");
  const std::string expected = bulletin();
  struct Case {
    std::size_t length;
    std::string err;
  } cases[] = {
      {255, ""},
      {256,
       "kivdlk: KIVDLK2.ANS: warning: the first line has 256 bytes; a line template holds at most "
       "255\n"},
      {277,
       "kivdlk: KIVDLK2.ANS: warning: the first line has 277 bytes; a line template holds at most "
       "255\n"},
  };
  for (const Case& k : cases) {
    // The bytes past the 255th are '#', so one that survived the cut would change the bulletin,
    // not just its warning.
    const RunResult r = run({{"ANN", 0, 5}}, cut + std::string(k.length - 255, '#'));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, k.err) << k.length;
    EXPECT_EQ(bulletin(), expected) << k.length;
  }
}

TEST_F(TemplateWarnings, BothTemplatesAndTheNameEachGetTheirLine) {
  // With one user and a count of 3, this template's line stands twice in the bulletin, each time
  // cut to 255 bytes.
  writeFile(dir.file("KIVDLK4.ANS"), std::string(300, '-') + "\r\n");
  // Room for 4: the name overwrites the '#', which the cut keeps.
  const RunResult r = run({{"A_LONG_NAME", 0, 5}}, "! @{........}...#" + std::string(286, '.'));
  EXPECT_EQ(r.status, 0);
  // The order is fixed: the templates by number, then the name.
  EXPECT_EQ(r.err,
            "kivdlk: KIVDLK2.ANS: warning: the first line has 303 bytes; a line template holds at "
            "most 255\n"
            "kivdlk: KIVDLK4.ANS: warning: the first line has 300 bytes; a line template holds at "
            "most 255\n" +
                warning(1, 11, 4));
  // Rank, space, name and braces take 2 + 11 + 10 = 23 bytes, which leaves 232 dots of the 255.
  EXPECT_EQ(bulletin(), "head\r\n1 A_LONG_NAME{........}" + std::string(232, '.') + "\r\n" +
                            std::string(255, '-') + "\r\n" + std::string(255, '-') + "\r\n" +
                            "foot\r\n" + kSignature);
}

}  // namespace
}  // namespace kiv
