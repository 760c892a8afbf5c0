// The in-process parts of a run, timed: line expansion, the table's offer and
// the scan's work per record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bulletin/line_template.h"
#include "core/rank_table.h"
#include "core/user_scan.h"
#include "run/board_config.h"
#include "run/board_names.h"
#include "run/metric_catalogue.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

// Times the expansion of one template that holds all three placeholders among colour sequences, so
// the rank, name and value steps run in each call.
void expandLine(benchmark::State& state) {
  const LongText lineTemplate = makeText<kLongTextCapacity>(
      "\x1b[1;36m! \x1b[0;37m@{        }..........................\x1b[33m#");
  RankEntry entry;
  assign(entry.name, "SOMEBODY WITH A LONG NAME");
  entry.value = 1234567;
  int rank = 0;
  for (auto _ : state) {
    // The rank runs from 1 to 100 and starts over, which stays within what expandLineTemplate
    // requires and takes both its one-digit and its two-digit branch.
    rank = rank % 100 + 1;
    benchmark::DoNotOptimize(expandLineTemplate(lineTemplate, rank, entry, ValueFormat::Wide));
  }
}
BENCHMARK(expandLine);

void offerToTable(benchmark::State& state) {
  // A fixed seed gives the same candidates in each run, so that timings can be compared.
  std::mt19937 random(7);
  std::vector<RankEntry> candidates(4096);
  for (RankEntry& c : candidates) {
    assign(c.name, "USER");
    c.value = static_cast<std::int32_t>(random() % 5000000);
  }
  RankTable table;
  table.rankCount = 100;
  clear(table);
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index because 4096 is a power of two: after 4095 comes 0 again. The table
    // is cleared once, before the loop, so later offers meet what earlier ones left in it.
    offer(table, candidates[i++ & 4095]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(offerToTable);

// The scan of a page-cached user file, per record: block reads, the rule, the
// table and the console dot (to /dev/null).
void scanPerRecord(benchmark::State& state) {
  const long users = 32768;
  char dir[] = "/tmp/kiv-bench-XXXXXX";
  // mkdtemp writes the final name into dir, which therefore must be a writable array. The relative
  // file names below depend on the chdir.
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  std::vector<test::FixtureUser> list;
  for (long i = 0; i < users; ++i) {
    // 7919 shares no factor with 100000 and there are fewer users than that, so the values are all
    // different and jump about: user 1 has 7919, user 13 has 2947.
    list.push_back({"USER " + std::to_string(i), 0, static_cast<std::int32_t>(i * 7919 % 100000)});
  }
  test::writeFile("USERS.DAT", test::userFile(list));
  test::writeFile("KIV.CFG", "\r\n");
  const int null = open("/dev/null", O_WRONLY);
  struct Scan {
    IoState io;
    TextIn text;
    LongText dataPath;
    ExclusionList exclusions;
    RecordFile users;
    RankTable table;
  };
  auto run = std::make_unique<Scan>();
  for (auto _ : state) {
    // Each iteration starts from newly constructed state in storage allocated once, which keeps
    // the allocation out of the timing. Reading the configuration and opening the user file are
    // timed along with the scan.
    new (run.get()) Scan();
    run->table.rankCount = 100;
    openConsoleOn(run->io.console, FileHandle{null}, false);
    clear(run->table);
    readBoardConfig(run->io, run->text, run->dataPath, nullptr);
    const ScanTarget target{kDownloadKbSpec.blockRule, &run->table};
    if (openUserFile(run->io, run->users, view(userFilePath(run->dataPath)))) {
      scanUsers(run->io, run->users, run->exclusions, &target, 1);
    }
    (void)flushConsole(run->io.console);
  }
  // Counts records rather than iterations, so the reported rate is per user.
  state.SetItemsProcessed(state.iterations() * users);
  close(null);
  // rmdir removes only an empty directory, so both files go first.
  unlink("USERS.DAT");
  unlink("KIV.CFG");
  rmdir(dir);
}
BENCHMARK(scanPerRecord)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiv

BENCHMARK_MAIN();
