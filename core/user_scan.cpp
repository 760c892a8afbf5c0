#include "core/user_scan.h"

#include <array>

namespace kiv {

void loadConfig(Run& run) {
  openText(run.io, run.text, kConfigName);
  run.configId = run.text.id;
  readLine(run.io, run.text, run.dataPath, LineEnds::CarriageReturnOrLineFeed);
  closeText(run.io, run.text);
  loadExclusions(run);
}

void scanUsers(Run& run) {
  IoState& io = run.io;
  writeConsole(io, "CALCULATING");
  if (io.broken) return;

  LongText name = run.dataPath;
  if (run.dataPath.length + kUserFileName.size() > kLongTextCapacity) {
    // A cut name could open some other file; the whole name does not fit.
    noteFailure(io, view(run.dataPath), kFailNameTooLong);
    return;
  }
  append(name, kUserFileName);

  RecordFile& file = run.users;
  openRecords(io, file, view(name));
  UserRecord record;
  const bool headed = readRecord(io, file, record, kFailShortUserFile) &&
                      readRecord(io, file, record, kFailShortUserFile);
  const std::uint64_t count = recordCount(io, file);
  if (headed) {
    const MetricSpec& spec = *run.spec;
    RankEntry candidate;
    // One dot per user, written for a whole block of users at a time.
    static constexpr std::array<char, kBlockRecords> kDots = [] {
      std::array<char, kBlockRecords> dots{};
      dots.fill('.');
      return dots;
    }();
    std::uint64_t remaining = count > kSkippedRecords ? count - kSkippedRecords : 0;
    while (remaining > 0) {
      const unsigned char* first = nullptr;
      // After a short read the rest of the scan could show and rank nothing.
      const std::size_t n = readRecords(io, file, remaining, first, kFailShrankUserFile);
      if (n == 0) break;
      for (std::size_t i = 0; i < n; ++i) {
        const UserRecord user{first + i * kRecordSize};
        std::int32_t value = 0;
        // Only a value that would enter the table needs the user's name.
        if (spec.valueRule(user, value) && value > 0 && wouldRank(run.table, value)) {
          copyName(user, candidate.name);
          candidate.value = value;
          if (!isExcluded(run.exclusions, candidate.name)) offer(run.table, candidate);
        }
      }
      writeConsole(io, std::string_view(kDots.data(), n));
      if (io.broken) break;
      remaining -= n;
    }
  }
  closeRecords(io, file);
}

}  // namespace kiv
