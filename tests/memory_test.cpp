// What a run owns does not grow with the user file: its anonymous memory
// stays within 2 MiB at a million users, on one thread or eight, for one
// program, for a month's list and for kiv's night of seven jobs. The mapped
// user file's pages are the system's cache, shared and clean, and are not
// the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "bulletin/bulletin.h"
#include "core/record_file.h"
#include "core/user_scan.h"
#include "run/metric_catalogue.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

// The bound of what a run owns, at any size.
constexpr long kMostAnonymousKb = 2048;

TEST(Memory, AMillionUsersNeedNoMoreMemoryThanThree) {
#if KIV_SANITIZED
  GTEST_SKIP() << "sanitizers change how memory is counted";
#endif
  TempDir dir;
  writeFile(dir.file("KIV.CFG"), "\r\n");
  writeFile(dir.file("KIVDLK1.ANS"), "");
  // The name and the 10 characters carried after it end at position 23.
  writeFile(dir.file("KIVDLK2.ANS"), "! @" + std::string(20, ' ') + "#");
  writeFile(dir.file("KIVDLK3.ANS"), "");
  writeFile(dir.file("USERS.DAT"), userFile({{"A", 0, 3}, {"B", 0, 2}, {"C", 0, 1}}));
  RunOptions options;
  options.sampleMemory = true;
  options.args = {"SMALL.ANS", "3"};
  const RunResult small = runProgram("kivdlk", dir.path, options);
  ASSERT_EQ(small.status, 0) << small.err;
  // A month's list, against a snapshot of three users.
  RunResult smallPeriod;
  for (const char* date : {"--date=2025-01-01", "--date=2025-01-02"}) {
    options.args = {date, "--period=month", "SMALL.ANS", "3"};
    smallPeriod = runProgram("kivdlk", dir.path, options);
    ASSERT_EQ(smallPeriod.status, 0) << smallPeriod.err;
  }

  {
    // Values repeat below 1000; three users stand out, the last in the file.
    std::ofstream f(dir.file("USERS.DAT"), std::ios::binary | std::ios::trunc);
    const std::string header = userFile({});
    f.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (int i = 0; i < 1000000; ++i) {
      std::int32_t value = i % 1000;
      if (i == 17) value = 5000000;
      if (i == 654321) value = 7000000;
      if (i == 999999) value = 6000000;
      // Appended rather than "U" + to_string(i), which gcc 12 at -O3 misreads
      // as an overlapping copy.
      const std::string name = std::string("U").append(std::to_string(i));
      const std::string record = userRecord({name, 0, value});
      f.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
  }
  const auto line = [](int rank, const std::string& name, const std::string& field) {
    return std::to_string(rank) + " " + name + std::string(21 - name.size(), ' ') + field + "\r\n";
  };
  for (const int threads : {1, kMaxScanThreads}) {
    options.args = {"LARGE.ANS", "4"};
    options.environment = {std::string(kThreadsSetting) + "=" + std::to_string(threads)};
    const RunResult large = runProgram("kivdlk", dir.path, options);
    ASSERT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(readFile(dir.file("LARGE.ANS")), line(1, "U654321", "7000000         ") +
                                                   line(2, "U999999", "6000000         ") +
                                                   line(3, "U17", "5000000         ") +
                                                   line(4, "U999", "    999     ") + kSignature);
    std::cout << "anonymous memory: " << small.anonymousPeakKb << " KiB for 3 users, "
              << large.anonymousPeakKb << " KiB for 1,000,000 with KIV_THREADS=" << threads
              << " (peak resident " << large.maxRssKb << " KiB, the file's pages with it)\n";
    if (runsUnderEmulator()) {
      GTEST_SKIP() << "the memory measured is the emulator's: its translated code and its "
                      "handling of the mapped windows count in, not only the program's";
    }
    EXPECT_GT(large.anonymousPeakKb, 0);
    EXPECT_LE(large.anonymousPeakKb, kMostAnonymousKb);

    // A month's list over the million: their snapshot taken, then read beside
    // the user file, each thread a block at a time of its own users; the
    // history's 64 MB are never held.
    long largest = 0;
    for (const char* date : {"--date=2025-02-01", "--date=2025-02-02"}) {
      options.args = {date, "--period=month", "LARGE.ANS", "4"};
      const RunResult period = runProgram("kivdlk", dir.path, options);
      ASSERT_EQ(period.status, 0) << period.err;
      largest = std::max(largest, period.anonymousPeakKb);
    }
    std::cout << "with a month's list: " << smallPeriod.anonymousPeakKb << " KiB for 3 users, "
              << largest << " KiB for 1,000,000\n";
    EXPECT_LE(largest, kMostAnonymousKb);

    // kiv's night: a job of each of the seven programs, in one scan.
    std::string jobs = "\r\n";
    for (const MetricSpec* spec : kCatalogue) {
      const std::string stem(spec->stem);
      if (stem != "KIVDLK") {
        writeFile(dir.file(stem + "1.ANS"), "");
        writeFile(dir.file(stem + "2.ANS"), "! @" + std::string(20, ' ') + "#");
        writeFile(dir.file(stem + "3.ANS"), "");
      }
      jobs += std::string(spec->program) + " " + stem + ".OUT 10\r\n";
    }
    writeFile(dir.file("KIV.CFG"), jobs);
    options.args = {};
    const RunResult night = runProgram("kiv", dir.path, options);
    ASSERT_EQ(night.status, 0) << night.err;
    std::cout << "kiv, seven jobs: " << night.anonymousPeakKb << " KiB for 1,000,000\n";
    EXPECT_LE(night.anonymousPeakKb, kMostAnonymousKb);
    writeFile(dir.file("KIV.CFG"), "\r\n");

    // The next round takes its snapshot anew.
    std::remove(dir.file("KIVHIST.DAT").c_str());
  }
}

}  // namespace
}  // namespace kiv::test
