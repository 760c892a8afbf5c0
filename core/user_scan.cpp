#include "core/user_scan.h"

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
    for (std::uint64_t index = kSkippedRecords; index < count; ++index) {
      // After a short read the rest of the scan could show and rank nothing.
      if (!readRecord(io, file, record, kFailShrankUserFile)) break;
      std::int32_t value = 0;
      // Only a value that would enter the table needs the user's name.
      if (spec.valueRule(record, value) && value > 0 && wouldRank(run.table, value)) {
        copyName(record, candidate.name);
        candidate.value = value;
        if (!isExcluded(run.exclusions, candidate.name)) offer(run.table, candidate);
      }
      writeConsole(io, ".");
      if (io.broken) break;
    }
  }
  closeRecords(io, file);
}

}  // namespace kiv
