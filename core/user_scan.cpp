#include "core/user_scan.h"

#include <array>
#include <cstring>

#include "core/console_output.h"

namespace kiv {

void loadConfig(IoState& io, TextIn& scratch, LongText& dataPath, FileId& configId) {
  openText(io, scratch, kConfigName);
  if (latestFailureIs(io, Fault::NotFound)) hintAtFailure(io, Hint::RunInBoardDirectory);
  configId = scratch.id;
  readLine(io, scratch, dataPath, LineEnds::CarriageReturnOrLineFeed);
  closeText(io, scratch);
}

namespace {

// Offers one user to every target. The name is copied, and the exclusion list
// asked, only once a value would enter a table.
void offerUser(UserRecord user, const ExclusionList& exclusions, const ScanTarget* targets,
               int targetCount, RankEntry& candidate) {
  bool named = false, excluded = false;
  for (int t = 0; t < targetCount; ++t) {
    RankTable& table = *targets[t].table;
    std::int32_t value = 0;
    if (!targets[t].rule(user, value) || value <= 0 || !wouldRank(table, value)) continue;
    if (!named) {
      copyName(user, candidate.name);
      excluded = isExcluded(exclusions, candidate.name);
      named = true;
    }
    if (excluded) return;
    candidate.value = value;
    offer(table, candidate);
  }
}

}  // namespace

void scanUsers(IoState& io, RecordFile& file, const LongText& dataPath,
               const ExclusionList& exclusions, const ScanTarget* targets, int targetCount) {
  writeConsole(io, "CALCULATING");
  if (io.broken) return;

  LongText name = dataPath;
  if (dataPath.length + kUserFileName.size() > kLongTextCapacity) {
    // A cut name could open some other file; the whole name does not fit.
    char whole[kLongTextCapacity + kUserFileName.size()];
    std::memcpy(whole, dataPath.chars, dataPath.length);
    std::memcpy(whole + dataPath.length, kUserFileName.data(), kUserFileName.size());
    noteFailure(io, std::string_view(whole, dataPath.length + kUserFileName.size()),
                Reason::NameTooLong);
    return;
  }
  append(name, kUserFileName);

  openRecords(io, file, view(name));
  // A directory written without its closing '/' is the usual slip in KIV.CFG.
  if (latestFailureIs(io, Fault::NotFound) && dataPath.length > 0 &&
      dataPath.chars[dataPath.length - 1] != '/' && namesDirectory(view(dataPath))) {
    hintAtFailure(io, Hint::DataPathLacksSlash);
  }
  UserRecord record;
  const bool headed = readRecord(io, file, record, Reason::ShortUserFile) &&
                      readRecord(io, file, record, Reason::ShortUserFile);
  const std::uint64_t count = recordCount(io, file);
  if (headed) {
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
      const std::size_t n = readRecords(io, file, remaining, first, Reason::ShrankUserFile);
      if (n == 0) break;
      for (std::size_t i = 0; i < n; ++i) {
        offerUser(UserRecord{first + i * kRecordSize}, exclusions, targets, targetCount, candidate);
      }
      writeConsole(io, std::string_view(kDots.data(), n));
      if (io.broken) break;
      remaining -= n;
    }
  }
  closeRecords(io, file);
}

}  // namespace kiv
