#include "core/user_scan.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/console_output.h"
#include "core/period_difference.h"

namespace kiv {

namespace {

// A directory written without its closing '/' is the usual slip in KIV.CFG.
constexpr std::string_view kDataPathLacksSlash =
    " (the first line of KIV.CFG names a directory: end it with '/')";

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
  const int* order;  // the targets, those of one base together
  int targetCount;
  std::int32_t* floors;
  // The period's side: the bases' matching records, and where the
  // differences go. The names are always those of `first`.
  const unsigned char* const* bases;
  const std::size_t* baseCounts;
  ScanHistory* history;
  bool ofUsers;  // `first` holds user records: the differences are of users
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
  int counted = kOwnCounters;  // the base whose differences the working storage holds
  for (int k = 0; k < b.targetCount; ++k) {
    const int t = b.order[k];
    const ScanTarget& target = b.targets[t];
    const unsigned char* records = b.first;
    if (target.base != kOwnCounters) {
      unsigned char* differences = b.history->differences;
      if (counted != target.base) {
        if (b.ofUsers) {
          differencesOfUsers(b.first, b.count, b.bases[target.base], b.baseCounts[target.base],
                             differences);
        } else {
          differencesOfSnapshots(b.first, b.count, b.bases[target.base], b.baseCounts[target.base],
                                 differences);
        }
        counted = target.base;
      }
      records = differences;
    }
    target.rule(records, b.count, values);
    // A period's differences read each user's name: its lines are asked for
    // now, once the first rule has brought the block's pages in, so that they
    // arrive while the other rules work.
    if (k == 0 && b.ofUsers && b.history != nullptr && b.history->baseCount > 0) {
      for (std::size_t i = 0; i < b.count; ++i) {
        __builtin_prefetch(b.first + i * kRecordSize + kNameLengthOffset);
        __builtin_prefetch(b.first + i * kRecordSize + kNameOffset + kNameCapacity - 1);
      }
    }
    std::int32_t floor = b.floors[t];
    for (std::size_t i = 0; i < b.count; ++i) {
      if (values[i] <= floor) continue;
      // A snapshot's names are in its differences, in the users' layout.
      const UserRecord user{(b.ofUsers ? b.first : b.history->differences) + i * kRecordSize};
      copyName(user, candidate.name);
      if (exclusion[i] == Exclusion::Unknown) {
        exclusion[i] =
            isExcluded(*b.exclusions, candidate.name) ? Exclusion::Excluded : Exclusion::Ranked;
      }
      if (exclusion[i] == Exclusion::Excluded) continue;
      candidate.value = values[i];
      offer(*target.table, candidate);
      floor = entryFloor(*target.table);
    }
    b.floors[t] = floor;
  }
  if (b.ofUsers && b.history != nullptr && b.history->snapshot != nullptr) {
    writeUserSnapshot(*b.history->snapshot, b.first, b.count);
  }
}

// The targets in an order that keeps those of one base together, so that a
// block's differences against a base are made once.
void orderTargets(const ScanTarget* targets, int targetCount, int* order) {
  int n = 0;
  for (int base = kOwnCounters; base < kMaxScanBases; ++base) {
    for (int t = 0; t < targetCount; ++t) {
      if (targets[t].base == base) order[n++] = t;
    }
  }
}

}  // namespace

void scanUsers(IoState& io, RecordFile& file, const LongText& dataPath,
               const ExclusionList& exclusions, const ScanTarget* targets, int targetCount,
               ScanHistory* history) {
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
      dataPath.chars[dataPath.length - 1] != '/' && namesDirectory(view(dataPath))) {
    hintAtFailure(io, kDataPathLacksSlash);
  }
  UserRecord record;
  const bool headed =
      readRecord(io, file, record, kShortUserFile) && readRecord(io, file, record, kShortUserFile);
  const std::uint64_t count = recordCount(io, file);
  if (headed) {
    std::int32_t floors[kMaxScanTargets];
    for (int t = 0; t < targetCount; ++t) floors[t] = entryFloor(*targets[t].table);
    int order[kMaxScanTargets];
    orderTargets(targets, targetCount, order);
    const int baseCount = history != nullptr ? history->baseCount : 0;
    const unsigned char* bases[kMaxScanBases] = {};
    std::size_t baseCounts[kMaxScanBases] = {};
    std::uint64_t user = 0;  // the number of the block's first user, its record's less 2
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
      // The bases are read outside the visit: a fault that cuts it short
      // leaves no reader half moved.
      for (int k = 0; k < baseCount; ++k) {
        baseCounts[k] = snapshotRecords(*history->bases[k], user, n, bases[k]);
      }
      Block block{first,  n,     &exclusions, targets, order, targetCount,
                  floors, bases, baseCounts,  history, true};
      // The records' bytes are read before each offer, never during one, so a
      // fault that cuts the block short leaves every table whole.
      if (!visitMapped(offerBlock, &block)) {
        noteFailure(io, view(name), kShrankUserFile);
        break;
      }
      writeConsole(io, std::string_view(kDots.data(), n));
      if (io.broken) break;
      remaining -= n;
      user += n;
    }
    for (int k = 0; k < baseCount && !silenced(io); ++k) readSnapshotRest(*history->bases[k]);
    // A file cut short behind the records already seen could still have
    // fooled the scan; its length tells.
    if (!silenced(io) && recordCount(io, file) < count) {
      noteFailure(io, view(name), kShrankUserFile);
    }
  }
  closeRecords(io, file);
}

void rankSnapshots(SnapshotReader& newer, SnapshotReader& base, const ExclusionList& exclusions,
                   const ScanTarget* targets, int targetCount, ScanHistory& history) {
  std::int32_t floors[kMaxScanTargets];
  for (int t = 0; t < targetCount; ++t) floors[t] = entryFloor(*targets[t].table);
  // Every target counts against the one base.
  ScanTarget own[kMaxScanTargets];
  for (int t = 0; t < targetCount; ++t) own[t] = ScanTarget{targets[t].rule, targets[t].table, 0};
  int order[kMaxScanTargets];
  orderTargets(own, targetCount, order);
  for (std::uint64_t first = newer.bufferFirst;;) {
    const unsigned char* records = nullptr;
    const std::size_t n = snapshotRecords(newer, first, kBlockRecords, records);
    if (n == 0) break;
    const unsigned char* bases[1] = {nullptr};
    const std::size_t baseCounts[1] = {snapshotRecords(base, first, n, bases[0])};
    Block block{records, n,     &exclusions, own,      order, targetCount,
                floors,  bases, baseCounts,  &history, false};
    offerBlock(&block);
    first += n;
  }
  readSnapshotRest(newer);
  readSnapshotRest(base);
}

}  // namespace kiv
