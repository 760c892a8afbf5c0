#include "history/period_scan.h"

#include <new>

#include "history/period_difference.h"

namespace kiv {

namespace {

// The parts other than the first: their readers, differences and sinks,
// each made on its part's own thread, so that a run on a small board never
// touches them; of the readers, only those the scan uses are made.
struct PartStorage {
  alignas(SnapshotReader) unsigned char readers[kMaxScanThreads - 1][kMaxScanBases]
                                               [sizeof(SnapshotReader)];
  alignas(64) unsigned char differences[kMaxScanThreads - 1][countersRoom(kBlockRecords)];
  alignas(SnapshotSink) unsigned char sinks[kMaxScanThreads - 1][sizeof(SnapshotSink)];
};

PartStorage partStorage;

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
void readBasesRest(PeriodScan& scan, std::uint64_t users) {
  for (int k = 0; k < scan.baseCount; ++k) {
    ScanBase& base = scan.bases[k];
    SnapshotReader& rest = scan.readers[k];
    startSnapshotRead(rest, scan.file, base.offset, users < base.records ? users : base.records,
                      base.records);
    addRead(base, rest);
  }
}

void stepBases(void* context, ScanStep step, int p, std::uint64_t first, std::uint64_t end) {
  PeriodScan& scan = *static_cast<PeriodScan*>(context);
  PeriodScanPart& part = scan.parts[p];
  switch (step) {
    case ScanStep::BeginPart:
      part.began = true;
      for (int k = 0; k < scan.baseCount; ++k) {
        part.read[k] = ScanBase{};
        part.readers[k] =
            p == 0 ? &scan.readers[k] : new (partStorage.readers[p - 1][k]) SnapshotReader;
      }
      part.differences = p == 0 ? scan.differences : partStorage.differences[p - 1];
      break;
    case ScanStep::BeginPiece:
      for (int k = 0; k < scan.baseCount; ++k) {
        const ScanBase& base = scan.bases[k];
        startSnapshotRead(*part.readers[k], scan.file, base.offset, first,
                          end < base.records ? end : base.records);
      }
      break;
    case ScanStep::EndPiece:
      for (int k = 0; k < scan.baseCount; ++k) addRead(part.read[k], *part.readers[k]);
      break;
    case ScanStep::Finish:
      // Each base is read to its end and its parts' sums added up.
      for (int k = 0; k < scan.baseCount; ++k) {
        for (const PeriodScanPart& ran : scan.parts) {
          if (ran.began) addSums(scan.bases[k], ran.read[k]);
        }
      }
      readBasesRest(scan, end);
      break;
    case ScanStep::Restart:
      // A scan again reads the bases anew: what an earlier scan summed
      // counts for nothing.
      for (int k = 0; k < scan.baseCount; ++k) {
        ScanBase& base = scan.bases[k];
        base.checksum = 0;
        base.failed = false;
        base.failure = Status{};
      }
      for (PeriodScanPart& ran : scan.parts) ran.began = false;
      break;
  }
}

// The bases are read outside the visit of the users: a fault that cuts it
// short leaves no reader half moved.
void fetchBases(void* context, int p, std::uint64_t first, std::size_t count) {
  PeriodScan& scan = *static_cast<PeriodScan*>(context);
  PeriodScanPart& part = scan.parts[p];
  for (int k = 0; k < scan.baseCount; ++k) {
    part.fetchedCount[k] = snapshotRecords(*part.readers[k], first, count, part.fetched[k]);
  }
}

const unsigned char* differencesOfBase(void* context, int p, int base, const unsigned char* users,
                                       std::size_t count) {
  PeriodScanPart& part = static_cast<PeriodScan*>(context)->parts[p];
  differencesOfUsers(users, count, part.fetched[base], part.fetchedCount[base], part.differences);
  return part.differences;
}

void stepCopy(void* context, ScanStep step, int p, std::uint64_t first, std::uint64_t end) {
  PeriodScan& scan = *static_cast<PeriodScan*>(context);
  PeriodScanPart& part = scan.parts[p];
  HistoryWriter& writer = *scan.snapshot;
  switch (step) {
    case ScanStep::BeginPart:
      part.began = true;
      part.written = SnapshotInfo{};
      part.sink = p == 0 ? &writer.sink : new (partStorage.sinks[p - 1]) SnapshotSink;
      // A part that takes no piece wrote nothing, and failed at nothing.
      startSink(*part.sink, writer.replacement.output, 0, 0);
      break;
    case ScanStep::BeginPiece: {
      SnapshotSink& sink = *part.sink;
      // A sink that failed writes nothing more, and keeps its first failure.
      const bool failed = sink.failed;
      const Status failure = sink.failure;
      startSink(sink, writer.replacement.output, kHistoryHeaderSize + first * kSnapshotRecordSize,
                first);
      sink.failed = failed;
      sink.failure = failure;
      break;
    }
    case ScanStep::EndPiece:
      flushSink(*part.sink);
      part.written.records += part.sink->records;
      part.written.checksum += part.sink->checksum;
      break;
    case ScanStep::Finish:
      // The snapshot taken is written out.
      scan.taken = SnapshotInfo{};
      for (const PeriodScanPart& ran : scan.parts) {
        if (!ran.began) continue;
        noteSinkFailure(writer, *ran.sink);
        scan.taken.records += ran.written.records;
        scan.taken.checksum += ran.written.checksum;
      }
      writer.end = kHistoryHeaderSize + end * kSnapshotRecordSize;
      break;
    case ScanStep::Restart:
      // The snapshot is taken anew: what an earlier scan wrote goes.
      scan.taken = SnapshotInfo{};
      restartSnapshot(writer);
      for (PeriodScanPart& ran : scan.parts) ran.began = false;
      break;
  }
}

void takeUsers(void* context, int p, const unsigned char* users, std::size_t count) {
  sinkUsers(*static_cast<PeriodScan*>(context)->parts[p].sink, users, count);
}

}  // namespace

ScanBases periodBases(PeriodScan& scan) {
  return ScanBases{scan.baseCount, &scan, stepBases, fetchBases, differencesOfBase};
}

ScanCopy snapshotCopy(PeriodScan& scan) { return ScanCopy{&scan, stepCopy, takeUsers}; }

void rankSnapshots(SnapshotReader& newer, SnapshotReader& base, const ExclusionList& exclusions,
                   const ScanTarget* targets, int targetCount, PeriodScan& scan) {
  for (std::uint64_t first = newer.bufferFirst;;) {
    const unsigned char* records = nullptr;
    const std::size_t n = snapshotRecords(newer, first, kBlockRecords, records);
    if (n == 0) break;
    const unsigned char* baseRecords = nullptr;
    const std::size_t baseCount = snapshotRecords(base, first, n, baseRecords);
    differencesOfSnapshots(records, n, baseRecords, baseCount, scan.differences);
    offerRecords(scan.differences, n, first, exclusions, targets, targetCount);
    first += n;
  }
  readSnapshotRest(newer);
  readSnapshotRest(base);
}

}  // namespace kiv
