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

// What a part of a scan in parts tells the others of its tables, for each
// target: its floor, and the value at its position `share`, the table's
// positions divided among the parts and rounded up (0 while it holds fewer
// users). Both only rise, so what another part reads, however late, still
// holds. A user below a part's floor is beaten by that part's whole table;
// one below the lowest of the parts' shared values is beaten by `share` users
// of every part, a whole table's worth too. The floor needs one part to have
// seen a table's worth of users above it, the shared values only a share of
// each: together a user the others already beat is passed over long before
// its own part's table is that full. Each part writes its own alone.
struct alignas(64) PartBounds {
  std::atomic<std::int32_t> floor[kMaxScanTargets];
  std::atomic<std::int32_t> shared[kMaxScanTargets];
};

// A part of a scan in parts tells the others what its tables reached, and
// looks at what theirs did, every this many blocks: a line that another
// core wrote costs a miss to read, and a bound a few blocks old still holds.
constexpr int kShareEvery = 4;

// The position whose value a part shares of a table of `rankCount`.
int sharePosition(int rankCount, int partCount) { return (rankCount + partCount - 1) / partCount; }

// One block of records on its way to the tables, handed through visitMapped.
struct Block {
  const unsigned char* first;
  std::size_t count;
  std::uint64_t firstUser;  // the number of the block's first user (its record's less 2)
  const ExclusionList* exclusions;
  const ScanTarget* targets;
  const int* order;  // the targets, those of one base and rule together
  int targetCount;
  std::int32_t* floors;
  // The bases' records and the copy, for part `part`.
  const ScanBases* bases = nullptr;
  const ScanCopy* copy = nullptr;
  int part = 0;
  // A scan in parts: what each part tells the others (see PartBounds).
  PartBounds* bounds = nullptr;
  int partCount = 0;
  // What the other parts beat for each target, as last looked at; and
  // whether this block tells them what this part's tables reached and looks
  // at what theirs did (see kShareEvery).
  std::int32_t* beaten = nullptr;
  bool share = false;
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
  int counted = kOwnCounters;  // the base whose records `based` holds
  const unsigned char* based = nullptr;
  // The rule and base that `values` holds the values of, above `valuesAbove`.
  BlockRule valued = nullptr;
  int valuedBase = kOwnCounters;
  std::int32_t valuesAbove = 0;
  for (int k = 0; k < b.targetCount; ++k) {
    const int t = b.order[k];
    const ScanTarget& target = b.targets[t];
    std::int32_t floor = b.floors[t];
    // A value below what the other parts beat ranks nobody (PartBounds).
    std::int32_t passed = floor;
    if (b.bounds != nullptr) {
      if (b.share) {
        std::int32_t highest = 0;
        std::int32_t lowest = INT32_MAX;
        for (int q = 0; q < b.partCount; ++q) {
          const std::int32_t other = b.bounds[q].floor[t].load(std::memory_order_relaxed);
          const std::int32_t shared = b.bounds[q].shared[t].load(std::memory_order_relaxed);
          if (other > highest) highest = other;
          if (shared < lowest) lowest = shared;
        }
        b.beaten[t] = lowest > highest ? lowest : highest;
      }
      // A user of a value equal to theirs may still rank: equal values go in
      // file order.
      if (b.beaten[t] - 1 > passed) passed = b.beaten[t] - 1;
    }
    // Targets of one rule and base follow each other: the values of the
    // first serve the next as far as they are known to be exact.
    if (target.rule != valued || target.base != valuedBase || passed < valuesAbove) {
      const unsigned char* records = b.first;
      if (target.base != kOwnCounters) {
        if (counted != target.base) {
          based = b.bases->records(b.bases->context, b.part, target.base, b.first, b.count);
          counted = target.base;
        }
        records = based;
      }
      const std::size_t stride = target.base == kOwnCounters ? kRecordSize : kCountersStride;
      target.rule(records, stride, b.count, passed, values);
      valued = target.rule;
      valuedBase = target.base;
      valuesAbove = passed;
    }
    // A base's records carry no names, the users' do: their lines are asked
    // for once the first rule has brought the block's pages in, so that they
    // arrive while the other rules work.
    if (k == 0 && b.bases != nullptr && b.bases->count > 0) {
      for (std::size_t i = 0; i < b.count; ++i) {
        __builtin_prefetch(b.first + i * kRecordSize + kNameLengthOffset);
        __builtin_prefetch(b.first + i * kRecordSize + kNameOffset + kNameCapacity - 1);
      }
    }
    for (std::size_t i = 0; i < b.count; ++i) {
      if (values[i] <= passed) continue;
      const UserRecord user{b.first + i * kRecordSize};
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
    if (b.bounds != nullptr && b.share) {
      PartBounds& own = b.bounds[b.part];
      // A table with no positions takes nobody, and beats nobody either.
      if (target.table->rankCount >= 1) {
        if (floor > own.floor[t].load(std::memory_order_relaxed)) {
          own.floor[t].store(floor, std::memory_order_relaxed);
        }
        const int share = sharePosition(target.table->rankCount, b.partCount);
        const std::int32_t shared = at(*target.table, share).value;
        if (shared > own.shared[t].load(std::memory_order_relaxed)) {
          own.shared[t].store(shared, std::memory_order_relaxed);
        }
      }
    }
  }
  if (b.copy != nullptr) b.copy->take(b.copy->context, b.part, b.first, b.count);
}

// The targets in an order that keeps those of one base together, so that a
// block's records of a base are made once, and within a base those of one
// rule, so that their values are worked out once.
void orderTargets(const ScanTarget* targets, int targetCount, int* order) {
  int n = 0;
  bool placed[kMaxScanTargets] = {};
  for (int base = kOwnCounters; base < kMaxScanBases; ++base) {
    for (int t = 0; t < targetCount; ++t) {
      if (placed[t] || targets[t].base != base) continue;
      for (int u = t; u < targetCount; ++u) {
        if (!placed[u] && targets[u].base == base && targets[u].rule == targets[t].rule) {
          order[n++] = u;
          placed[u] = true;
        }
      }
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
  const ScanBases* bases = nullptr;
  const ScanCopy* copy = nullptr;
  int partCount = 0;
  std::uint64_t users = 0;
  // A scan in parts: the file's pieces, and the next one that no part has
  // taken yet.
  FileHandle file;
  RecordReading reading = RecordReading::Mapped;
  // The whole file, mapped once for every part where it can be; elsewhere
  // each piece is mapped on its own.
  MappedWindow window;
  std::uint64_t pieceBytes = 0;
  std::uint64_t pieceCount = 0;
  std::atomic<std::uint64_t> nextPiece{0};
  bool dots = true;  // false for a scan again: no dots, the break still found
  ScanPart parts[kMaxScanThreads];
  // Raised by the run's thread on a break, or by a part at its failure: the
  // scan ends there, as a scan in file order would.
  std::atomic<bool> stop{false};
  PartBounds bounds[kMaxScanThreads];  // see Block
  std::mutex lock;
  std::condition_variable partEnded;
  int partsEnded = 0;  // under `lock`
  std::uint64_t dotsWritten = 0;
};

// The parts other than the first: their cursors and tables. Each part makes
// its own on its own thread, so that the run's thread starts the threads at
// once, and a run on a small board never touches them; of the tables, only
// those the scan uses are made.
struct PartStorage {
  alignas(RecordCursor) unsigned char cursors[kMaxScanThreads - 1][sizeof(RecordCursor)];
  ScanTarget targets[kMaxScanThreads - 1][kMaxScanTargets];
  alignas(RankTable) unsigned char tables[kMaxScanThreads - 1][kMaxScanTargets][sizeof(RankTable)];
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
  std::int32_t beaten[kMaxScanTargets];
  for (int t = 0; t < scan.targetCount; ++t) {
    floors[t] = entryFloor(*part.targets[t].table);
    beaten[t] = 0;
  }
  int blocks = 0;
  std::uint64_t unsaid = 0;  // users examined since `examined` was last raised
  std::uint64_t remaining = users;
  std::uint64_t user = firstUser;
  const int p = static_cast<int>(&part - scan.parts);
  while (remaining > 0 && !scan.stop.load(std::memory_order_relaxed)) {
    const unsigned char* first = nullptr;
    const std::size_t n = nextRecords(*part.cursor, remaining, first);
    if (n == 0) {
      part.fault = part.cursor->fault;
      part.status = part.cursor->status;
      break;
    }
    // The bases are readied outside the visit: a fault that cuts it short
    // leaves nothing of theirs half done.
    if (scan.bases != nullptr) scan.bases->fetch(scan.bases->context, p, user, n);
    Block block{first,
                n,
                user,
                scan.exclusions,
                part.targets,
                scan.order,
                scan.targetCount,
                floors,
                scan.bases,
                scan.copy,
                p};
    // What is shared among parts is written and read every kShareEvery
    // blocks: the bounds, the users examined and, on the run's thread, the
    // dots and the break.
    const bool share = scan.partCount == 1 || blocks++ % kShareEvery == 0;
    if (scan.partCount > 1) {
      block.bounds = scan.bounds;
      block.partCount = scan.partCount;
      block.beaten = beaten;
      block.share = share;
    }
    // The records' bytes are read before each offer, never during one, so a
    // fault that cuts the block short leaves every table whole.
    if (!visitMapped(offerBlock, &block)) {
      part.fault = CursorFault::Short;
      break;
    }
    remaining -= n;
    user += n;
    unsaid += n;
    if (!share && remaining > 0) continue;
    part.examined.store(part.examined.load(std::memory_order_relaxed) + unsaid,
                        std::memory_order_relaxed);
    unsaid = 0;
    if (io != nullptr) {
      if (part.cursor->reading == RecordReading::Blocks || !scan.dots) testBreak(*io);
      if (scan.dots) writeDots(*io, scan);
      if (io->broken) break;
    }
  }
  if (unsaid > 0) {
    part.examined.store(part.examined.load(std::memory_order_relaxed) + unsaid,
                        std::memory_order_relaxed);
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

// Tells the bases and the copy of part p's step.
void tell(const Scan& scan, ScanStep step, int p, std::uint64_t first, std::uint64_t end) {
  if (scan.bases != nullptr) scan.bases->step(scan.bases->context, step, p, first, end);
  if (scan.copy != nullptr) scan.copy->step(scan.copy->context, step, p, first, end);
}

// Part p's piece of the users [firstUser, endUser).
void startPiece(ScanPart& part, std::uint64_t firstUser, std::uint64_t endUser) {
  const Scan& scan = *part.scan;
  tell(scan, ScanStep::BeginPiece, static_cast<int>(&part - scan.parts), firstUser, endUser);
}

void endPiece(ScanPart& part) {
  const Scan& scan = *part.scan;
  tell(scan, ScanStep::EndPiece, static_cast<int>(&part - scan.parts), 0, 0);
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

// Makes part p's cursor and its table of each target, and tells the bases
// and the copy that it takes part.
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
  tell(scan, ScanStep::BeginPart, p, 0, 0);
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
      merged.filled = position;
      ++next[bestPart];
    }
    into = merged;
  }
}

// Scans `users` users from record kSkippedRecords on, the user file's cursor
// standing there: on the run's thread alone, or in as many parts as there
// are threads to scan them, which take the file's pieces in turn.
void scanRecords(IoState& io, RecordFile& file, const ExclusionList& exclusions,
                 const ScanTarget* targets, int targetCount, std::uint64_t users,
                 const ScanBases* bases, const ScanCopy* copy, bool dots) {
  Scan& scan = theScan;
  scan.dots = dots;
  scan.exclusions = &exclusions;
  scan.targets = targets;
  scan.targetCount = targetCount;
  orderTargets(targets, targetCount, scan.order);
  scan.bases = bases;
  scan.copy = copy;
  scan.users = users;
  scan.partCount = scanThreads(users);
  scan.stop.store(false);
  for (int p = 0; p < scan.partCount; ++p) {
    for (int t = 0; t < targetCount; ++t) {
      scan.bounds[p].floor[t].store(0);
      scan.bounds[p].shared[t].store(0);
    }
  }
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
    if (p == 0) {
      part.cursor = &file.cursor;
      part.targets = targets;
      tell(scan, ScanStep::BeginPart, 0, 0, 0);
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
  leaveWindow(scan.window);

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
  if (!silenced(io)) tell(scan, ScanStep::Finish, 0, users, users);
}

// Reads records 0 and 1, then scans the users behind them into the targets'
// tables, which are emptied first. A file cut short behind the records
// already seen could still have fooled the scan: its length tells.
void scanOnce(IoState& io, RecordFile& file, const ExclusionList& exclusions,
              const ScanTarget* targets, int targetCount, const ScanBases* bases,
              const ScanCopy* copy, bool first) {
  Scan& scan = theScan;
  scan.bases = bases;
  scan.copy = copy;
  if (!first) {
    for (int t = 0; t < targetCount; ++t) clear(*targets[t].table);
    tell(scan, ScanStep::Restart, 0, 0, 0);
  }
  UserRecord record;
  const bool headed =
      readRecord(io, file, record, kShortUserFile) && readRecord(io, file, record, kShortUserFile);
  const std::uint64_t count = recordCount(io, file);
  if (!headed) return;
  if (count > kSkippedRecords) {
    scanRecords(io, file, exclusions, targets, targetCount, count - kSkippedRecords, bases, copy,
                first);
  } else {
    tell(scan, ScanStep::Finish, 0, 0, 0);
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
Look lookAgain(RecordFile& file, const FileVersion& before, FileHandle& again, FileVersion& named) {
  // The name first: what the handle then shows is no older than what it opens.
  if (!ok(openFixedRegularFile(view(file.name), again, &named))) again = kNoFile;
  FileVersion now;
  const bool seen = ok(versionOf(file.file, now));
  Look look = seen && sameVersion(before, now) ? Look::AsBefore : Look::Changed;
  if (seen && now.length < before.length) look = Look::Shrank;
  if (look == Look::AsBefore && isOpen(again) && !sameVersion(before, named)) {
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
               const ScanTarget* targets, int targetCount, const ScanBases* bases,
               const ScanCopy* copy) {
  // A board that rewrites its user file during the scan would otherwise get
  // a ranking of neither its old records nor its new ones: the file is
  // looked at before and after each scan, and scanned again while it changed.
  bool mixed = false;
  for (int scans = 1;; ++scans) {
    // As the open found it: what the scan then reads is no older.
    const FileVersion before = file.opened;
    const bool known = before.id.known;
    scanOnce(io, file, exclusions, targets, targetCount, bases, copy, scans == 1);
    if (silenced(io) || !known) break;
    FileHandle again;
    FileVersion named;
    const Look look = lookAgain(file, before, again, named);
    if (look == Look::Shrank) noteFailure(io, view(file.name), kShrankUserFile);
    if (look != Look::Changed) break;
    if (scans == kMostScans || !isOpen(again)) {
      if (isOpen(again)) (void)closeFile(again);
      mixed = true;
      break;
    }
    reopenRecords(io, file, again, named);
  }
  closeRecords(io, file);
  return mixed;
}

void offerRecords(const unsigned char* records, std::size_t count, std::uint64_t firstUser,
                  const ExclusionList& exclusions, const ScanTarget* targets, int targetCount) {
  std::int32_t floors[kMaxScanTargets];
  ScanTarget own[kMaxScanTargets];
  int order[kMaxScanTargets];
  for (int t = 0; t < targetCount; ++t) {
    floors[t] = entryFloor(*targets[t].table);
    own[t] = ScanTarget{targets[t].rule, targets[t].table, kOwnCounters};
    order[t] = t;
  }
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = count - done < kBlockRecords ? count - done : kBlockRecords;
    Block block{records + done * kRecordSize,
                n,
                firstUser + done,
                &exclusions,
                own,
                order,
                targetCount,
                floors};
    offerBlock(&block);
    done += n;
  }
}

}  // namespace kiv
