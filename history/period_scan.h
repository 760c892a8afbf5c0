// The history's side of the scan of the user file: the snapshots that the
// periods count against, read beside the users, the differences that the
// periods' rules rank, and the snapshot that the scan takes of every user.
// The scan knows none of it: it calls the bases and the copy that this file
// makes (core/user_scan.h), each part of a scan in parts with storage of its
// own here.
#pragma once

#include <cstdint>

#include "core/exclusion_list.h"
#include "core/record_file.h"
#include "core/user_scan.h"
#include "history/history_file.h"
#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

static_assert(kBlockRecords <= kSnapshotBlockRecords);

// A snapshot that the scan counts periods against, read beside the user
// file: each piece of a scan in parts is read with the records of its own
// users, and the run's thread reads those behind the last user, so that the
// snapshot is read whole; the sums of what each read make its checksum.
struct ScanBase {
  int snapshot = -1;         // its number in the old history
  std::uint64_t offset = 0;  // of its record 0, in the history
  std::uint64_t records = 0;
  // What the scan found: the checksum of what it read, or a failed read.
  std::uint64_t checksum = 0;
  bool failed = false;
  Status failure;
};

// What one part of the scan holds of the history: a reader of each base's
// records of its piece's users and what fetch found of them, the working
// storage of their differences, and the sink of its users' snapshot
// records; what the readers read and the sink wrote, summed over its pieces
// (the sink keeps its first failure itself).
struct PeriodScanPart {
  bool began = false;
  SnapshotReader* readers[kMaxScanBases] = {};
  const unsigned char* fetched[kMaxScanBases] = {};
  std::size_t fetchedCount[kMaxScanBases] = {};
  unsigned char* differences = nullptr;
  SnapshotSink* sink = nullptr;
  ScanBase read[kMaxScanBases];
  SnapshotInfo written;
};

// What a scan reads and writes of the board's history.
struct PeriodScan {
  FileHandle file;  // the old history
  ScanBase bases[kMaxScanBases];
  int baseCount = 0;
  // When set, the scan takes a snapshot of every user into it, each piece at
  // the place of its users; `taken` is then the snapshot's.
  HistoryWriter* snapshot = nullptr;
  SnapshotInfo taken;
  PeriodScanPart parts[kMaxScanThreads];
  // Working storage of the run's thread.
  SnapshotReader readers[kMaxScanBases];
  alignas(64) unsigned char differences[kBlockRecords * kRecordSize];
};

// The scan's bases: a target of base b ranks the differences of the users
// against bases[b] (history/period_difference.h). A base that cannot be read
// fails on its own (ScanBase), and counts as absent.
ScanBases periodBases(PeriodScan& scan);
// The scan's copy, which takes the snapshot into scan.snapshot.
// REQUIRES: scan.snapshot set.
ScanCopy snapshotCopy(PeriodScan& scan);

// Ranks the differences of a snapshot's records against those of a base
// snapshot as the scan ranks a period's: the same exclusions, only values
// above 0, equal values in record order. Both are read to their ends; the
// console shows nothing. The targets' bases are not asked; `scan` lends its
// working storage.
void rankSnapshots(SnapshotReader& newer, SnapshotReader& base, const ExclusionList& exclusions,
                   const ScanTarget* targets, int targetCount, PeriodScan& scan);

}  // namespace kiv
