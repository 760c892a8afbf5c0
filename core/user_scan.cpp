#include "core/user_scan.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/console_output.h"

namespace kiv {

namespace {

// A directory written without its closing separator is the usual slip in
// KIV.CFG; the hint asks for the one this system writes.
constexpr std::string_view kDataPathLacksSlash =
    " (the first line of KIV.CFG names a directory: end it with '/')";
constexpr std::string_view kDataPathLacksBackslash =
    " (the first line of KIV.CFG names a directory: end it with '\\')";

// Whether the data path, a DOS path found whatever its case, names a
// directory.
bool namesBoardDirectory(const LongText& dataPath) {
  LongText found = dataPath;
  std::size_t ambiguous = 0;
  (void)matchCaseOfPath(found.chars, found.length, ambiguous);
  return namesDirectory(view(found));
}

// The value a user must pass to enter a table: above 0 and above the value at
// the table's last position. A table with no positions takes nobody.
std::int32_t entryFloor(const RankTable& table) {
  if (table.rankCount < 1) return INT32_MAX;
  const std::int32_t last = at(table, table.rankCount).value;
  return last > 0 ? last : 0;
}

// One block of records on its way to the tables, handed through visitMapped.
struct Block {
  const unsigned char* first;
  std::size_t count;
  const ExclusionList* exclusions;
  const ScanTarget* targets;
  int targetCount;
  std::int32_t* floors;
};

enum class Exclusion : std::uint8_t { Unknown, Excluded, Ranked };

// Offers the block's users to every target in file order. A user's name is
// copied, and the exclusion list asked, only once a value would enter a table.
void offerBlock(void* context) {
  const Block& b = *static_cast<const Block*>(context);
  std::int32_t values[kBlockRecords];
  Exclusion exclusion[kBlockRecords];
  for (std::size_t i = 0; i < b.count; ++i) exclusion[i] = Exclusion::Unknown;
  RankEntry candidate;
  for (int t = 0; t < b.targetCount; ++t) {
    b.targets[t].rule(b.first, b.count, values);
    std::int32_t floor = b.floors[t];
    for (std::size_t i = 0; i < b.count; ++i) {
      if (values[i] <= floor) continue;
      const UserRecord user{b.first + i * kRecordSize};
      copyName(user, candidate.name);
      if (exclusion[i] == Exclusion::Unknown) {
        exclusion[i] =
            isExcluded(*b.exclusions, candidate.name) ? Exclusion::Excluded : Exclusion::Ranked;
      }
      if (exclusion[i] == Exclusion::Excluded) continue;
      candidate.value = values[i];
      offer(*b.targets[t].table, candidate);
      floor = entryFloor(*b.targets[t].table);
    }
    b.floors[t] = floor;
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
    noteFailure(io, std::string_view(whole, dataPath.length + kUserFileName.size()), kNameTooLong);
    return;
  }
  append(name, kUserFileName);

  openRecords(io, file, view(name));
  if (latestFailureIs(io, Fault::NotFound) && dataPath.length > 0 &&
      !isPathSeparator(dataPath.chars[dataPath.length - 1]) && namesBoardDirectory(dataPath)) {
    hintAtFailure(io, preferredSeparator() == '\\' ? kDataPathLacksBackslash : kDataPathLacksSlash);
  }
  UserRecord record;
  const bool headed =
      readRecord(io, file, record, kShortUserFile) && readRecord(io, file, record, kShortUserFile);
  const std::uint64_t count = recordCount(io, file);
  if (headed) {
    std::int32_t floors[kMaxScanTargets];
    for (int t = 0; t < targetCount; ++t) floors[t] = entryFloor(*targets[t].table);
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
      const std::size_t n = readRecords(io, file, remaining, first, kShrankUserFile);
      if (n == 0) break;
      Block block{first, n, &exclusions, targets, targetCount, floors};
      // The records' bytes are read before each offer, never during one, so a
      // fault that cuts the block short leaves every table whole.
      if (!visitMapped(offerBlock, &block)) {
        noteFailure(io, view(name), kShrankUserFile);
        break;
      }
      writeConsole(io, std::string_view(kDots.data(), n));
      if (io.broken) break;
      remaining -= n;
    }
    // A file cut short behind the records already seen could still have
    // fooled the scan; its length tells.
    if (!silenced(io) && recordCount(io, file) < count) {
      noteFailure(io, view(name), kShrankUserFile);
    }
  }
  closeRecords(io, file);
}

}  // namespace kiv
