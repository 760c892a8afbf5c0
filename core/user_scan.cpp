#include "core/user_scan.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "core/console_output.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace kiv {

int scanThreads(std::uint64_t users) {
  const std::uint64_t bytes = users * kRecordSize;
  if (bytes < kParallelScanBytes) return 1;
  const std::string_view setting = environmentValue(kThreadsSetting);
  bool number = !setting.empty();
  int threads = 0;
  for (const char c : setting) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    if (threads <= kMaxScanThreads) threads = threads * 10 + (c - '0');
  }
  if (!number || threads < 1) {
    threads = availableCores();
    if (static_cast<std::uint64_t>(threads) > bytes / kPartBytes) {
      threads = static_cast<int>(bytes / kPartBytes);
    }
  }
  return threads < kMaxScanThreads ? threads : kMaxScanThreads;
}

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
  for (std::size_t i = 0; i < b.count; ++i) {
    exclusion[i] = Exclusion::Unknown;
    __builtin_prefetch(b.first + i * kRecordSize + kUploadKbOffset);
    __builtin_prefetch(b.first + i * kRecordSize + kPostsOffset + 1);
  }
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

struct Scan;

// A contiguous range of users, read by a cursor of its own into tables of
// its own. The first part is the run's: the user file's cursor reads it, on
// the run's thread, into the targets' tables.
struct ScanPart {
  Scan* scan = nullptr;
  RecordCursor* cursor = nullptr;
  const ScanTarget* targets = nullptr;
  std::uint64_t users = 0;
  ThreadHandle thread;
  bool started = false;
  CursorFault fault = CursorFault::None;
  Status status;
  // Written by the part's thread alone; read by the run's for the dots.
  alignas(64) std::atomic<std::uint64_t> examined{0};
};

struct Scan {
  const ExclusionList* exclusions = nullptr;
  int targetCount = 0;
  int partCount = 0;
  bool dots = true;  // false for a scan again: no dots, the break still found
  ScanPart parts[kMaxScanThreads];
  // Raised by the run's thread on a break, or by a part at its failure: the
  // scan ends there, as a scan in file order would.
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable partEnded;
  int partsEnded = 0;  // under `lock`
  std::uint64_t dotsWritten = 0;
};

// The parts other than the first: their cursors and their tables. Made on
// the first scan in parts, so that the run on a small board never touches
// it; of the tables, only those the scan uses are made.
struct PartStorage {
  RecordCursor cursors[kMaxScanThreads - 1];
  ScanTarget targets[kMaxScanThreads - 1][kMaxScanTargets];
  alignas(RankTable) unsigned char tables[kMaxScanThreads - 1][kMaxScanTargets][sizeof(RankTable)];
};

PartStorage& partStorage() {
  static PartStorage storage;
  return storage;
}

// Fixed storage for the one scan a process runs at a time.
Scan theScan;

constexpr std::array<char, kBlockRecords> kDots = [] {
  std::array<char, kBlockRecords> dots{};
  dots.fill('.');
  return dots;
}();

// One dot for every user the parts have examined since the last dots.
void writeDots(IoState& io, Scan& scan) {
  std::uint64_t examined = 0;
  for (int p = 0; p < scan.partCount; ++p) {
    examined += scan.parts[p].examined.load(std::memory_order_relaxed);
  }
  while (scan.dotsWritten < examined && !silenced(io)) {
    const std::uint64_t rest = examined - scan.dotsWritten;
    const std::size_t n = rest < kDots.size() ? static_cast<std::size_t>(rest) : kDots.size();
    writeConsole(io, std::string_view(kDots.data(), n));
    scan.dotsWritten += n;
  }
}

// Reads the part's users into its tables, block after block. On the run's
// thread (`io` given) the dots of every part follow each block, and a break
// ends the scan.
void scanPart(ScanPart& part, IoState* io) {
  Scan& scan = *part.scan;
  std::int32_t floors[kMaxScanTargets];
  for (int t = 0; t < scan.targetCount; ++t) floors[t] = entryFloor(*part.targets[t].table);
  std::uint64_t remaining = part.users;
  while (remaining > 0 && !scan.stop.load(std::memory_order_relaxed)) {
    const unsigned char* first = nullptr;
    const std::size_t n = nextRecords(*part.cursor, remaining, first);
    if (n == 0) {
      part.fault = part.cursor->fault;
      part.status = part.cursor->status;
      break;
    }
    Block block{first, n, scan.exclusions, part.targets, scan.targetCount, floors};
    // The records' bytes are read before each offer, never during one, so a
    // fault that cuts the block short leaves every table whole.
    if (!visitMapped(offerBlock, &block)) {
      part.fault = CursorFault::Short;
      break;
    }
    remaining -= n;
    part.examined.store(part.examined.load(std::memory_order_relaxed) + n,
                        std::memory_order_relaxed);
    if (io != nullptr) {
      if (part.cursor->reading == RecordReading::Blocks || !scan.dots) testBreak(*io);
      if (scan.dots) writeDots(*io, scan);
      if (io->broken) break;
    }
  }
  if (part.fault != CursorFault::None) scan.stop.store(true, std::memory_order_relaxed);
}

void runPart(void* context) {
  ScanPart& part = *static_cast<ScanPart*>(context);
  scanPart(part, nullptr);
  stopCursor(*part.cursor);
  Scan& scan = *part.scan;
  {
    const std::lock_guard<std::mutex> hold(scan.lock);
    ++scan.partsEnded;
  }
  scan.partEnded.notify_one();
}

// Waits for the parts on threads of their own, writing their dots as they
// go, and ends them early at a break.
void awaitParts(IoState& io, Scan& scan, int started) {
  std::unique_lock<std::mutex> hold(scan.lock);
  while (scan.partsEnded < started) {
    scan.partEnded.wait_for(hold, std::chrono::milliseconds(10));
    hold.unlock();
    testBreak(io);
    if (io.broken) scan.stop.store(true, std::memory_order_relaxed);
    // After a part's failure no more dots: the failure ends the scan there.
    if (scan.dots && !scan.stop.load(std::memory_order_relaxed)) writeDots(io, scan);
    hold.lock();
  }
}

void notePartFault(IoState& io, const RecordFile& file, const ScanPart& part) {
  if (part.fault == CursorFault::System) {
    noteStatus(io, view(file.name), part.status);
  } else {
    noteFailure(io, view(file.name), kShrankUserFile);
  }
}

// Offers a part's tables to the targets' in table order: equal values keep
// the order of the parts, which is the file's.
void mergePart(const ScanPart& part, const ScanTarget* targets, int targetCount) {
  for (int t = 0; t < targetCount; ++t) {
    const RankTable& from = *part.targets[t].table;
    RankTable& into = *targets[t].table;
    for (int p = 1; p <= from.rankCount; ++p) {
      const RankEntry& entry = at(from, p);
      // The part's values only fall from here on.
      if (!holdsUser(entry) || !wouldRank(into, entry.value)) break;
      offer(into, entry);
    }
  }
}

// Scans `users` users from record kSkippedRecords on, the user file's cursor
// standing there, in as many parts as there are threads to scan them.
void scanRecords(IoState& io, RecordFile& file, const ExclusionList& exclusions,
                 const ScanTarget* targets, int targetCount, std::uint64_t users, bool dots) {
  Scan& scan = theScan;
  scan.dots = dots;
  scan.exclusions = &exclusions;
  scan.targetCount = targetCount;
  scan.partCount = scanThreads(users);
  scan.stop.store(false);
  scan.partsEnded = 0;
  scan.dotsWritten = 0;
  const bool parallel = scan.partCount > 1;
  // Several cursors share the file: none uses its read position.
  if (parallel) file.cursor.positioned = true;
  std::uint64_t first = kSkippedRecords;
  for (int p = 0; p < scan.partCount; ++p) {
    ScanPart& part = scan.parts[p];
    part.scan = &scan;
    part.users =
        users / static_cast<std::uint64_t>(scan.partCount) +
        (static_cast<std::uint64_t>(p) < users % static_cast<std::uint64_t>(scan.partCount) ? 1
                                                                                            : 0);
    part.started = false;
    part.fault = CursorFault::None;
    part.status = Status{};
    part.examined.store(0);
    if (p == 0) {
      part.cursor = &file.cursor;
      part.targets = targets;
    } else {
      PartStorage& storage = partStorage();
      part.cursor = &storage.cursors[p - 1];
      startCursor(*part.cursor, file.file, first * kRecordSize, (first + part.users) * kRecordSize,
                  file.cursor.reading, true);
      for (int t = 0; t < targetCount; ++t) {
        RankTable& table = *new (storage.tables[p - 1][t]) RankTable;
        table.rankCount = targets[t].table->rankCount;
        storage.targets[p - 1][t] = ScanTarget{targets[t].rule, &table};
      }
      part.targets = storage.targets[p - 1];
    }
    first += part.users;
  }
  int started = 0;
  for (int p = 1; p < scan.partCount; ++p) {
    ScanPart& part = scan.parts[p];
    part.started = ok(startThread(runPart, &part, part.thread));
    if (part.started) ++started;
  }

  ScanPart& own = scan.parts[0];
  scanPart(own, &io);
  if (own.fault != CursorFault::None) notePartFault(io, file, own);
  // A part no thread could take is the run's own too, after the first.
  for (int p = 1; p < scan.partCount; ++p) {
    ScanPart& part = scan.parts[p];
    if (part.started) continue;
    if (!io.broken) scanPart(part, &io);
    stopCursor(*part.cursor);
  }
  if (io.broken) scan.stop.store(true);
  if (started > 0) awaitParts(io, scan, started);
  for (int p = 1; p < scan.partCount; ++p) joinThread(scan.parts[p].thread);

  // The first failure in file order is the scan's; the parts behind it count
  // for nothing, as a scan in file order would not have reached them.
  int last = scan.partCount - 1;
  for (int p = 0; p < scan.partCount; ++p) {
    if (scan.parts[p].fault == CursorFault::None) continue;
    if (p > 0) notePartFault(io, file, scan.parts[p]);
    last = p;
    break;
  }
  for (int p = 1; p <= last; ++p) mergePart(scan.parts[p], targets, targetCount);
  if (dots) writeDots(io, scan);
}

// Reads records 0 and 1, then scans the users behind them into the targets'
// tables, which are emptied first. A file cut short behind the records
// already seen could still have fooled the scan: its length tells.
void scanOnce(IoState& io, RecordFile& file, const ExclusionList& exclusions,
              const ScanTarget* targets, int targetCount, bool dots) {
  for (int t = 0; t < targetCount; ++t) clear(*targets[t].table);
  UserRecord record;
  const bool headed =
      readRecord(io, file, record, kShortUserFile) && readRecord(io, file, record, kShortUserFile);
  const std::uint64_t count = recordCount(io, file);
  if (!headed) return;
  if (count > kSkippedRecords) {
    scanRecords(io, file, exclusions, targets, targetCount, count - kSkippedRecords, dots);
  }
  if (!silenced(io) && recordCount(io, file) < count) {
    noteFailure(io, view(file.name), kShrankUserFile);
  }
}

// What a look at the user file after a scan finds.
enum class Look : std::uint8_t { AsBefore, Changed, Shrank };

// After a scan of the user file that began at `before`: whether it is still
// that file, unchanged, both as the scan's handle sees it and as its name
// now opens. When it changed, `again` is the file the name now opens, when
// it can be opened.
Look lookAgain(RecordFile& file, const FileVersion& before, FileHandle& again) {
  // The name first: what the handle then shows is no older than what it opens.
  if (!ok(openFixedRegularFile(view(file.name), again))) again = kNoFile;
  FileVersion now;
  const bool seen = ok(versionOf(file.file, now));
  Look look = seen && sameVersion(before, now) ? Look::AsBefore : Look::Changed;
  if (seen && now.length < before.length) look = Look::Shrank;
  FileVersion named;
  if (look == Look::AsBefore && isOpen(again) &&
      !(ok(versionOf(again, named)) && sameVersion(before, named))) {
    look = Look::Changed;
  }
  if (look != Look::Changed && isOpen(again)) {
    (void)closeFile(again);
    again = kNoFile;
  }
  return look;
}

}  // namespace

bool scanUsers(IoState& io, RecordFile& file, const LongText& dataPath,
               const ExclusionList& exclusions, const ScanTarget* targets, int targetCount) {
  writeConsole(io, "CALCULATING");
  if (io.broken) return false;

  LongText name = dataPath;
  if (dataPath.length + kUserFileName.size() > kLongTextCapacity) {
    // A cut name could open some other file; the whole name does not fit.
    char whole[kLongTextCapacity + kUserFileName.size()];
    std::memcpy(whole, dataPath.chars, dataPath.length);
    std::memcpy(whole + dataPath.length, kUserFileName.data(), kUserFileName.size());
    noteFailure(io, std::string_view(whole, dataPath.length + kUserFileName.size()), kNameTooLong);
    return false;
  }
  append(name, kUserFileName);

  openRecords(io, file, view(name));
  if (latestFailureIs(io, Fault::NotFound) && dataPath.length > 0 &&
      dataPath.chars[dataPath.length - 1] != '/' && namesDirectory(view(dataPath))) {
    hintAtFailure(io, kDataPathLacksSlash);
  }
  // A board that rewrites its user file during the scan would otherwise get
  // a ranking of neither its old records nor its new ones: the file is
  // looked at before and after each scan, and scanned again while it changed.
  bool mixed = false;
  for (int scans = 1;; ++scans) {
    FileVersion before;
    const bool known = ok(versionOf(file.file, before));
    scanOnce(io, file, exclusions, targets, targetCount, scans == 1);
    if (silenced(io) || !known) break;
    FileHandle again;
    const Look look = lookAgain(file, before, again);
    if (look == Look::Shrank) noteFailure(io, view(name), kShrankUserFile);
    if (look != Look::Changed) break;
    if (scans == kMostScans || !isOpen(again)) {
      if (isOpen(again)) (void)closeFile(again);
      mixed = true;
      break;
    }
    reopenRecords(io, file, again);
  }
  closeRecords(io, file);
  return mixed;
}

}  // namespace kiv
