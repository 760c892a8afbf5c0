// What a run asks of the system, counted with strace: a small board's
// unchanged night of the seven programs' jobs makes no more calls than the
// figure its fixed cost was brought down to, so that the cost cannot creep
// back; and a template that several jobs use is opened once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "run/metric_catalogue.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// The calls of an unchanged run of the seven jobs below, as brought down:
// the starting of a static process, the signals and standard streams, KIV.CFG,
// one walk of bull/, one listing of each directory, the user file mapped,
// each template opened and read once, each old bulletin read once.
constexpr int kMostCallsOfAnUnchangedNight = 184;

class SystemCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!straceCanWatch(why)) GTEST_SKIP() << why;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own calls would be counted";
#endif
    writeFile(dir.file("USERS.DAT"),
              userFile({{"ANN", 3, 10, 4, 1}, {"BO", 7, 20, 2, 5}, {"CY", 1, 30, 9, 2}}));
    for (const MetricSpec* spec : kCatalogue) {
      const std::string s(spec->stem);
      writeFile(dir.file(s + "1.ANS"), "\x1b[1m" + s + " TOP\x1b[0m\r\n");
      writeFile(dir.file(s + "2.ANS"), "! @{        }" + std::string(30, '.') + "#\r\n");
      writeFile(dir.file(s + "3.ANS"), "-- " + s + "\r\n");
      writeFile(dir.file(s + "4.ANS"), "! (free)@          #\r\n");
    }
    mkdir(dir.file("bull").c_str(), 0755);
  }
  // Runs kiv under strace; returns its trace.
  std::string traced(const std::vector<std::string>& straceOptions) {
    const std::string trace = dir.file(".trace");
    RunOptions options;
    options.args = {"-q"};
    options.tracer = {"strace", "-f", "-qq", "-o", trace};
    options.tracer.insert(options.tracer.end(), straceOptions.begin(), straceOptions.end());
    const RunResult r = runProgram("kiv", dir.path, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = readFile(trace);
    std::remove(trace.c_str());
    return text;
  }
  TempDir dir;
};

TEST_F(SystemCalls, AnUnchangedNightStaysWithinItsCount) {
  std::string jobs = "\r\n";
  for (const MetricSpec* spec : kCatalogue) {
    jobs += std::string(spec->program) + " bull/" + std::string(spec->program) + ".ans\r\n";
  }
  writeFile(dir.file("KIV.CFG"), jobs);
  traced({});
  // strace -c ends with the line of the total: % time, seconds, usecs/call,
  // calls, errors (when any), "total".
  const std::string summary = traced({"-c"});
  std::istringstream lines(summary);
  int calls = -1;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() >= 5 && words.back() == "total") calls = std::stoi(words[3]);
  }
  ASSERT_GT(calls, 0) << summary;
  EXPECT_LE(calls, kMostCallsOfAnUnchangedNight) << summary;
}

TEST_F(SystemCalls, ATemplateOfSeveralJobsIsOpenedOnce) {
  writeFile(dir.file("KIV.CFG"),
            "\r\nkivdlk bull/a.ans 3\r\nkivdlk bull/b.ans 2\r\nkivdlk bull/c.ans 5\r\n");
  for (int round = 0; round < 2; ++round) {
    std::istringstream lines(traced({"-e", "trace=openat,open"}));
    int opened = 0;
    for (std::string line; std::getline(lines, line);) {
      opened += line.find("\"KIVDLK2.ANS\"") != std::string::npos;
    }
    EXPECT_EQ(opened, 1) << "round " << round;
  }
  // The later jobs' bulletins, of templates kept from the first, are those
  // that a run of the job alone writes from the files.
  for (const auto& [name, count] : {std::pair{"b.ans", "2"}, std::pair{"c.ans", "5"}}) {
    RunOptions options;
    options.args = {"-q", std::string("bull/alone-") + name, count};
    ASSERT_EQ(runProgram("kivdlk", dir.path, options).status, 0);
    EXPECT_EQ(readFile(dir.file(std::string("bull/") + name)),
              readFile(dir.file(std::string("bull/alone-") + name)))
        << name;
  }
  EXPECT_NE(readFile(dir.file("bull/c.ans")).find("(free)"), std::string::npos);
}

}  // namespace
}  // namespace kiv::test
