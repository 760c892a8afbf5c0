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
#include "core/period_difference.h"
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

std::uint64_t scanPieceBytes(std::uint64_t users, int parts) {
  // Pieces enough for each part to take several, so that the parts end close
  // together however fast each one goes.
  const std::uint64_t bytes = (kSkippedRecords + users) * kRecordSize;
  const std::uint64_t share =
      bytes / (static_cast<std::uint64_t>(parts > 0 ? parts : 1) * kPiecesPerPart);
  const std::uint64_t chunks = (share + kMapAlignment - 1) / kMapAlignment;
  return (chunks > 0 ? chunks : 1) * kMapAlignment;
}

namespace {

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
  std::uint64_t firstUser;  // the number of the block's first user (its record's less 2)
  const ExclusionList* exclusions;
  const ScanTarget* targets;
  const int* order;  // the targets, those of one base together
  int targetCount;
  std::int32_t* floors;
  // A period's side: the bases' matching records (fewer where a snapshot
  // ends), where the differences go, and the snapshot being taken.
  const unsigned char* const* bases = nullptr;
  const std::size_t* baseCounts = nullptr;
  int baseCount = 0;
  unsigned char* differences = nullptr;
  SnapshotSink* sink = nullptr;
  // `first` holds user records; otherwise snapshot records, whose names the
  // differences carry.
  bool ofUsers = true;
  // A scan in parts: the highest floor that any part's table of each target
  // has reached.
  std::atomic<std::int32_t>* reached = nullptr;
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
    if (!b.ofUsers) continue;
    __builtin_prefetch(b.first + i * kRecordSize + kUploadKbOffset);
    __builtin_prefetch(b.first + i * kRecordSize + kPostsOffset + 1);
  }
  RankEntry candidate;
  int counted = kOwnCounters;  // the base whose differences the working storage holds
  for (int k = 0; k < b.targetCount; ++k) {
    const int t = b.order[k];
    const ScanTarget& target = b.targets[t];
    const unsigned char* records = b.first;
    if (target.base != kOwnCounters) {
      if (counted != target.base) {
        if (b.ofUsers) {
          differencesOfUsers(b.first, b.count, b.bases[target.base], b.baseCounts[target.base],
                             b.differences);
        } else {
          differencesOfSnapshots(b.first, b.count, b.bases[target.base], b.baseCounts[target.base],
                                 b.differences);
        }
        counted = target.base;
      }
      records = b.differences;
    }
    target.rule(records, b.count, values);
    // A period's differences read each user's name: its lines are asked for
    // once the first rule has brought the block's pages in, so that they
    // arrive while the other rules work.
    if (k == 0 && b.ofUsers && b.baseCount > 0) {
      for (std::size_t i = 0; i < b.count; ++i) {
        __builtin_prefetch(b.first + i * kRecordSize + kNameLengthOffset);
        __builtin_prefetch(b.first + i * kRecordSize + kNameOffset + kNameCapacity - 1);
      }
    }
    std::int32_t floor = b.floors[t];
    // A value below the floor of another part's table ranks nobody: that
    // table holds a user above it for every position.
    std::int32_t passed = floor;
    if (b.reached != nullptr) {
      const std::int32_t other = b.reached[t].load(std::memory_order_relaxed);
      if (other - 1 > passed) passed = other - 1;
    }
    for (std::size_t i = 0; i < b.count; ++i) {
      if (values[i] <= passed) continue;
      const UserRecord user{(b.ofUsers ? b.first : b.differences) + i * kRecordSize};
      copyName(user, candidate.name);
      if (exclusion[i] == Exclusion::Unknown) {
        exclusion[i] =
            isExcluded(*b.exclusions, candidate.name) ? Exclusion::Excluded : Exclusion::Ranked;
      }
      if (exclusion[i] == Exclusion::Excluded) continue;
      candidate.value = values[i];
      candidate.user = b.firstUser + i;
      offer(*target.table, candidate);
      floor = entryFloor(*target.table);
      if (floor > passed) passed = floor;
    }
    b.floors[t] = floor;
    if (b.reached != nullptr) {
      std::int32_t other = b.reached[t].load(std::memory_order_relaxed);
      while (floor > other &&
             !b.reached[t].compare_exchange_weak(other, floor, std::memory_order_relaxed)) {
      }
    }
  }
  if (b.sink != nullptr) sinkUsers(*b.sink, b.first, b.count);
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

struct Scan;

// What one thread of a scan reads: pieces of the file, each a contiguous
// range of users, taken in file order as the thread gets to them, with a
// cursor of its own, into tables of its own. The first part is the run's:
// the user file's cursor reads its pieces, on the run's thread, into the
// targets' tables.
struct ScanPart {
  Scan* scan = nullptr;
  RecordCursor* cursor = nullptr;
  const ScanTarget* targets = nullptr;
  // The history's side: a reader of each base's records of the piece's
  // users, the working storage of their differences, and the snapshot's
  // sink; what the readers read and the sink wrote, summed over the part's
  // pieces (the sink keeps its first failure itself).
  SnapshotReader* readers[kMaxScanBases] = {};
  unsigned char* differences = nullptr;
  SnapshotSink* sink = nullptr;
  ScanBase read[kMaxScanBases];
  SnapshotInfo written;
  ThreadHandle thread;
  bool started = false;
  CursorFault fault = CursorFault::None;
  Status status;
  std::uint64_t faultPiece = 0;  // the piece the fault cut short
  // Written by the part's thread alone; read by the run's for the dots.
  alignas(64) std::atomic<std::uint64_t> examined{0};
};

struct Scan {
  const ExclusionList* exclusions = nullptr;
  const ScanTarget* targets = nullptr;
  int targetCount = 0;
  int order[kMaxScanTargets];
  int baseCount = 0;
  int partCount = 0;
  std::uint64_t users = 0;
  // A scan in parts: the file's pieces, and the next one that no part has
  // taken yet.
  FileHandle file;
  RecordReading reading = RecordReading::Mapped;
  // The whole file, mapped once for every part where it can be; elsewhere
  // each piece is mapped on its own.
  MappedWindow window;
  ScanHistory* history = nullptr;
  std::uint64_t pieceBytes = 0;
  std::uint64_t pieceCount = 0;
  std::atomic<std::uint64_t> nextPiece{0};
  bool dots = true;  // false for a scan again: no dots, the break still found
  ScanPart parts[kMaxScanThreads];
  // Raised by the run's thread on a break, or by a part at its failure: the
  // scan ends there, as a scan in file order would.
  std::atomic<bool> stop{false};
  std::atomic<std::int32_t> reached[kMaxScanTargets];  // see Block
  std::mutex lock;
  std::condition_variable partEnded;
  int partsEnded = 0;  // under `lock`
  std::uint64_t dotsWritten = 0;
};

// The parts other than the first: their cursors, tables, readers and sinks.
// Each part makes its own on its own thread, so that the run's thread starts
// the threads at once, and a run on a small board never touches them; of the
// tables, readers and sinks, only those the scan uses are made.
struct PartStorage {
  alignas(RecordCursor) unsigned char cursors[kMaxScanThreads - 1][sizeof(RecordCursor)];
  ScanTarget targets[kMaxScanThreads - 1][kMaxScanTargets];
  alignas(RankTable) unsigned char tables[kMaxScanThreads - 1][kMaxScanTargets][sizeof(RankTable)];
  alignas(SnapshotReader) unsigned char readers[kMaxScanThreads - 1][kMaxScanBases]
                                               [sizeof(SnapshotReader)];
  alignas(64) unsigned char differences[kMaxScanThreads - 1][kBlockRecords * kRecordSize];
  alignas(SnapshotSink) unsigned char sinks[kMaxScanThreads - 1][sizeof(SnapshotSink)];
};

PartStorage partStorage;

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

// Reads `users` users from `firstUser` on, the part's cursor standing at the
// first, into the part's tables, block after block. On the run's thread (`io`
// given) the dots of every part follow each block, and a break ends the scan.
void scanRange(ScanPart& part, IoState* io, std::uint64_t firstUser, std::uint64_t users) {
  Scan& scan = *part.scan;
  std::int32_t floors[kMaxScanTargets];
  for (int t = 0; t < scan.targetCount; ++t) floors[t] = entryFloor(*part.targets[t].table);
  std::uint64_t remaining = users;
  std::uint64_t user = firstUser;
  const unsigned char* bases[kMaxScanBases] = {};
  std::size_t baseCounts[kMaxScanBases] = {};
  while (remaining > 0 && !scan.stop.load(std::memory_order_relaxed)) {
    const unsigned char* first = nullptr;
    const std::size_t n = nextRecords(*part.cursor, remaining, first);
    if (n == 0) {
      part.fault = part.cursor->fault;
      part.status = part.cursor->status;
      break;
    }
    // The bases are read outside the visit: a fault that cuts it short
    // leaves no reader half moved.
    for (int k = 0; k < scan.baseCount; ++k) {
      baseCounts[k] = snapshotRecords(*part.readers[k], user, n, bases[k]);
    }
    Block block{
        first,  n,     user,       scan.exclusions, part.targets,     scan.order, scan.targetCount,
        floors, bases, baseCounts, scan.baseCount,  part.differences, part.sink};
    if (scan.partCount > 1) block.reached = scan.reached;
    // The records' bytes are read before each offer, never during one, so a
    // fault that cuts the block short leaves every table whole.
    if (!visitMapped(offerBlock, &block)) {
      part.fault = CursorFault::Short;
      break;
    }
    remaining -= n;
    user += n;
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

// The number of the first record of piece k: the first that begins in it, or
// the end of the users.
std::uint64_t pieceRecord(const Scan& scan, std::uint64_t k) {
  const std::uint64_t record = (k * scan.pieceBytes + kRecordSize - 1) / kRecordSize;
  if (record < kSkippedRecords) return kSkippedRecords;
  return record < kSkippedRecords + scan.users ? record : kSkippedRecords + scan.users;
}

// Adds what a reader read, to its end, to the sums of its base.
void addRead(ScanBase& base, SnapshotReader& reader);

// Sets the part's readers of the bases, and its sink, to the users
// [firstUser, endUser).
void startPiece(ScanPart& part, std::uint64_t firstUser, std::uint64_t endUser) {
  const Scan& scan = *part.scan;
  const ScanHistory* history = scan.history;
  for (int k = 0; k < scan.baseCount; ++k) {
    const ScanBase& base = history->bases[k];
    startSnapshotRead(*part.readers[k], history->file, base.offset, firstUser,
                      endUser < base.records ? endUser : base.records);
  }
  if (part.sink != nullptr) {
    SnapshotSink& sink = *part.sink;
    // A sink that failed writes nothing more, and keeps its first failure.
    const bool failed = sink.failed;
    const Status failure = sink.failure;
    startSink(sink, history->snapshot->replacement.output,
              kHistoryHeaderSize + firstUser * kSnapshotRecordSize, firstUser);
    sink.failed = failed;
    sink.failure = failure;
  }
}

// Adds what the part's readers and sink did with a piece to the part's sums.
void endPiece(ScanPart& part) {
  const Scan& scan = *part.scan;
  for (int k = 0; k < scan.baseCount; ++k) addRead(part.read[k], *part.readers[k]);
  if (part.sink != nullptr) {
    SnapshotSink& sink = *part.sink;
    flushSink(sink);
    part.written.records += sink.records;
    part.written.checksum += sink.checksum;
  }
}

// Takes piece after piece, as long as any is left and the scan goes on, and
// reads each into the part's tables. A piece begins at a multiple of
// kMapAlignment in the file, so that no two parts map one chunk but for a
// record that lies across.
void scanPieces(ScanPart& part, IoState* io) {
  Scan& scan = *part.scan;
  while (!scan.stop.load(std::memory_order_relaxed)) {
    const std::uint64_t k = scan.nextPiece.fetch_add(1, std::memory_order_relaxed);
    if (k >= scan.pieceCount) break;
    const std::uint64_t first = pieceRecord(scan, k);
    const std::uint64_t end = pieceRecord(scan, k + 1);
    if (scan.window.data != nullptr) {
      startCursorIn(*part.cursor, scan.file, scan.window, first * kRecordSize, end * kRecordSize);
    } else {
      startCursor(*part.cursor, scan.file, first * kRecordSize, end * kRecordSize, scan.reading,
                  true);
    }
    startPiece(part, first - kSkippedRecords, end - kSkippedRecords);
    scanRange(part, io, first - kSkippedRecords, end - first);
    endPiece(part);
    if (part.fault != CursorFault::None) {
      part.faultPiece = k;
      break;
    }
    if (io != nullptr && io->broken) break;
  }
  stopCursor(*part.cursor);
}

// The run's part: on one thread every user, from where the user file's
// cursor stands; in parts the pieces it takes.
void scanPart(ScanPart& part, IoState* io) {
  Scan& scan = *part.scan;
  if (scan.partCount > 1) {
    scanPieces(part, io);
    return;
  }
  startPiece(part, 0, scan.users);
  scanRange(part, io, 0, scan.users);
  endPiece(part);
}

// Makes part p's cursor, its table of each target, its readers of the bases
// and its sink.
void makePart(ScanPart& part, int p) {
  const Scan& scan = *part.scan;
  const int i = p - 1;
  part.cursor = new (partStorage.cursors[i]) RecordCursor;
  for (int t = 0; t < scan.targetCount; ++t) {
    const ScanTarget& target = scan.targets[t];
    RankTable& table = *new (partStorage.tables[i][t]) RankTable;
    table.rankCount = target.table->rankCount;
    partStorage.targets[i][t] = ScanTarget{target.rule, &table, target.base};
  }
  part.targets = partStorage.targets[i];
  for (int k = 0; k < scan.baseCount; ++k) {
    part.readers[k] = new (partStorage.readers[i][k]) SnapshotReader;
  }
  part.differences = partStorage.differences[i];
  const HistoryWriter* writer = scan.history != nullptr ? scan.history->snapshot : nullptr;
  part.sink = nullptr;
  if (writer != nullptr) {
    part.sink = new (partStorage.sinks[i]) SnapshotSink;
    // A part that takes no piece wrote nothing, and failed at nothing.
    startSink(*part.sink, writer->replacement.output, 0, 0);
  }
}

void runPart(void* context) {
  ScanPart& part = *static_cast<ScanPart*>(context);
  makePart(part, static_cast<int>(&part - part.scan->parts));
  scanPieces(part, nullptr);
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

// Whether part p took part: the run's own, or one whose thread started and
// so made its storage.
bool partRan(const Scan& scan, int p) { return p == 0 || scan.parts[p].started; }

// Makes each target's table the best of every part's table of it: higher
// values first, equal values in file order, as a scan in file order fills
// them. Each part's table is in that order, since a part takes its pieces in
// file order. Users from `endUser` on count for nothing.
void mergeParts(const Scan& scan, const ScanTarget* targets, int targetCount,
                std::uint64_t endUser) {
  for (int t = 0; t < targetCount; ++t) {
    RankTable& into = *targets[t].table;
    const RankTable* from[kMaxScanThreads];
    int next[kMaxScanThreads];
    int count = 0;
    for (int p = 0; p < scan.partCount; ++p) {
      if (!partRan(scan, p)) continue;
      from[count] = scan.parts[p].targets[t].table;
      next[count++] = 1;
    }
    RankTable merged;
    merged.rankCount = into.rankCount;
    for (int position = 1; position <= into.rankCount; ++position) {
      const RankEntry* best = nullptr;
      int bestPart = -1;
      for (int p = 0; p < count; ++p) {
        const RankTable& table = *from[p];
        while (next[p] <= table.rankCount && holdsUser(at(table, next[p])) &&
               at(table, next[p]).user >= endUser) {
          ++next[p];
        }
        if (next[p] > table.rankCount || !holdsUser(at(table, next[p]))) continue;
        const RankEntry& entry = at(table, next[p]);
        if (best == nullptr || entry.value > best->value ||
            (entry.value == best->value && entry.user < best->user)) {
          best = &entry;
          bestPart = p;
        }
      }
      if (best == nullptr) break;
      merged.entries[position - 1] = *best;
      ++next[bestPart];
    }
    into = merged;
  }
}

// Adds a part's sums of a base to the base's.
void addSums(ScanBase& base, const ScanBase& part) {
  base.checksum += part.checksum;
  if (part.failed && !base.failed) {
    base.failed = true;
    base.failure = part.failure;
  }
}

// Adds what a reader of the base read, to its end, to the base's sum.
void addRead(ScanBase& base, SnapshotReader& reader) {
  readSnapshotRest(reader);
  base.checksum += reader.checksum;
  if (reader.failed && !base.failed) {
    base.failed = true;
    base.failure = reader.status;
  }
}

// The records of each base behind the last of `users` users, or all of them
// when there are none, read on the run's thread.
void readBasesRest(ScanHistory& history, std::uint64_t users) {
  for (int k = 0; k < history.baseCount; ++k) {
    ScanBase& base = history.bases[k];
    SnapshotReader& rest = history.readers[k];
    startSnapshotRead(rest, history.file, base.offset, users < base.records ? users : base.records,
                      base.records);
    addRead(base, rest);
  }
}

// After a scan that read every user: each base is read to its end and its
// parts' sums added up, and the snapshot taken is written out.
void endHistoryParts(Scan& scan, ScanHistory& history, std::uint64_t users) {
  for (int k = 0; k < scan.baseCount; ++k) {
    for (int p = 0; p < scan.partCount; ++p) {
      if (partRan(scan, p)) addSums(history.bases[k], scan.parts[p].read[k]);
    }
  }
  readBasesRest(history, users);
  HistoryWriter* writer = history.snapshot;
  if (writer == nullptr) return;
  history.taken = SnapshotInfo{};
  for (int p = 0; p < scan.partCount; ++p) {
    if (!partRan(scan, p)) continue;
    const ScanPart& part = scan.parts[p];
    noteSinkFailure(*writer, *part.sink);
    history.taken.records += part.written.records;
    history.taken.checksum += part.written.checksum;
  }
  writer->end = kHistoryHeaderSize + users * kSnapshotRecordSize;
}

// Scans `users` users from record kSkippedRecords on, the user file's cursor
// standing there: on the run's thread alone, or in as many parts as there
// are threads to scan them, which take the file's pieces in turn.
void scanRecords(IoState& io, RecordFile& file, const ExclusionList& exclusions,
                 const ScanTarget* targets, int targetCount, std::uint64_t users,
                 ScanHistory* history, bool dots) {
  Scan& scan = theScan;
  scan.dots = dots;
  scan.exclusions = &exclusions;
  scan.targets = targets;
  scan.targetCount = targetCount;
  orderTargets(targets, targetCount, scan.order);
  scan.baseCount = history != nullptr ? history->baseCount : 0;
  scan.history = history;
  scan.users = users;
  HistoryWriter* writer = history != nullptr ? history->snapshot : nullptr;
  scan.partCount = scanThreads(users);
  scan.stop.store(false);
  for (std::atomic<std::int32_t>& floor : scan.reached) floor.store(0);
  scan.partsEnded = 0;
  scan.dotsWritten = 0;
  const bool parallel = scan.partCount > 1;
  if (parallel) {
    // Several cursors share the file: none uses its read position.
    file.cursor.positioned = true;
    scan.file = file.file;
    scan.reading = file.cursor.reading;
    const std::uint64_t bytes = (kSkippedRecords + users) * kRecordSize;
    scan.pieceBytes = scanPieceBytes(users, scan.partCount);
    scan.pieceCount = (bytes + scan.pieceBytes - 1) / scan.pieceBytes;
    scan.nextPiece.store(0);
    stopCursor(file.cursor);
    const std::uint64_t mapped = (bytes + kMapAlignment - 1) / kMapAlignment * kMapAlignment;
    if (scan.reading == RecordReading::Mapped && mapped <= kMapWindowSize &&
        !ok(mapWindow(file.file, 0, static_cast<std::size_t>(mapped), scan.window))) {
      scan.window = MappedWindow{};
    }
  }
  for (int p = 0; p < scan.partCount; ++p) {
    ScanPart& part = scan.parts[p];
    part.scan = &scan;
    part.started = false;
    part.fault = CursorFault::None;
    part.status = Status{};
    part.faultPiece = 0;
    part.examined.store(0);
    for (ScanBase& read : part.read) read = ScanBase{};
    part.written = SnapshotInfo{};
    if (p == 0) {
      part.cursor = &file.cursor;
      part.targets = targets;
      if (history != nullptr) {
        for (int k = 0; k < scan.baseCount; ++k) part.readers[k] = &history->readers[k];
        part.differences = history->differences;
      }
      part.sink = writer != nullptr ? &writer->sink : nullptr;
      // A part that takes no piece wrote nothing, and failed at nothing.
      if (part.sink != nullptr) startSink(*part.sink, writer->replacement.output, 0, 0);
    }
  }
  int started = 0;
  for (int p = 1; p < scan.partCount; ++p) {
    ScanPart& part = scan.parts[p];
    part.started = ok(startThread(runPart, &part, part.thread));
    if (part.started) ++started;
  }

  // The run's part takes pieces too, and so every piece that a part whose
  // thread did not start would have taken.
  scanPart(scan.parts[0], &io);
  if (io.broken) scan.stop.store(true);
  if (started > 0) awaitParts(io, scan, started);
  for (int p = 1; p < scan.partCount; ++p) joinThread(scan.parts[p].thread);
  unmapWindow(scan.window);

  // The first failure in file order is the scan's; the pieces behind it count
  // for nothing, as a scan in file order would not have reached them.
  const ScanPart* failed = nullptr;
  for (int p = 0; p < scan.partCount; ++p) {
    const ScanPart& part = scan.parts[p];
    if (part.fault == CursorFault::None) continue;
    if (failed == nullptr || part.faultPiece < failed->faultPiece) failed = &part;
  }
  if (failed != nullptr) notePartFault(io, file, *failed);
  if (parallel) {
    const std::uint64_t endUser =
        failed != nullptr ? pieceRecord(scan, failed->faultPiece + 1) - kSkippedRecords : users;
    mergeParts(scan, targets, targetCount, endUser);
  }
  if (dots) writeDots(io, scan);
  if (history != nullptr && !silenced(io)) endHistoryParts(scan, *history, users);
}

// A scan again reads the bases anew and takes the snapshot anew: what an
// earlier scan summed and wrote counts for nothing.
void restartHistory(ScanHistory& history) {
  for (int k = 0; k < history.baseCount; ++k) {
    ScanBase& base = history.bases[k];
    base.checksum = 0;
    base.failed = false;
    base.failure = Status{};
  }
  history.taken = SnapshotInfo{};
  if (history.snapshot != nullptr) restartSnapshot(*history.snapshot);
}

// Reads records 0 and 1, then scans the users behind them into the targets'
// tables, which are emptied first. A file cut short behind the records
// already seen could still have fooled the scan: its length tells.
void scanOnce(IoState& io, RecordFile& file, const ExclusionList& exclusions,
              const ScanTarget* targets, int targetCount, ScanHistory* history, bool first) {
  if (!first) {
    for (int t = 0; t < targetCount; ++t) clear(*targets[t].table);
    if (history != nullptr) restartHistory(*history);
  }
  UserRecord record;
  const bool headed =
      readRecord(io, file, record, kShortUserFile) && readRecord(io, file, record, kShortUserFile);
  const std::uint64_t count = recordCount(io, file);
  if (!headed) return;
  if (count > kSkippedRecords) {
    scanRecords(io, file, exclusions, targets, targetCount, count - kSkippedRecords, history,
                first);
  } else if (history != nullptr) {
    readBasesRest(*history, 0);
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

bool openUserFile(IoState& io, RecordFile& file, std::string_view name) {
  writeConsole(io, "CALCULATING");
  if (io.broken) return false;
  if (name.size() > kLongTextCapacity) {
    noteFailure(io, name, kNameTooLong);
    return false;
  }
  openRecords(io, file, name);
  return true;
}

bool scanUsers(IoState& io, RecordFile& file, const ExclusionList& exclusions,
               const ScanTarget* targets, int targetCount, ScanHistory* history) {
  // A board that rewrites its user file during the scan would otherwise get
  // a ranking of neither its old records nor its new ones: the file is
  // looked at before and after each scan, and scanned again while it changed.
  bool mixed = false;
  for (int scans = 1;; ++scans) {
    FileVersion before;
    const bool known = ok(versionOf(file.file, before));
    scanOnce(io, file, exclusions, targets, targetCount, history, scans == 1);
    if (silenced(io) || !known) break;
    FileHandle again;
    const Look look = lookAgain(file, before, again);
    if (look == Look::Shrank) noteFailure(io, view(file.name), kShrankUserFile);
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
    Block block{records,     n,      first, &exclusions, own, order,
                targetCount, floors, bases, baseCounts,  1,   history.differences,
                nullptr,     false};
    offerBlock(&block);
    first += n;
  }
  readSnapshotRest(newer);
  readSnapshotRest(base);
}

}  // namespace kiv
