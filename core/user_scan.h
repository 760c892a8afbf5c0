// The user file, which comes from the host, and its scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/exclusion_list.h"
#include "core/history_file.h"
#include "core/io_state.h"
#include "core/rank_table.h"
#include "core/record_file.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "core/user_record.h"

namespace kiv {

// A user file without the 2 records in front of the users.
inline constexpr std::string_view kShortUserFile = "holds fewer than 2 records";

// The warning after a scan of a user file that changed during every scan.
inline constexpr std::string_view kUserFileChanged =
    "warning: the user file changed while it was read; the ranking may mix old and new records";
// A user file that changed during a scan is scanned again, up to this many
// scans in all.
inline constexpr int kMostScans = 3;

inline constexpr int kMaxScanTargets = 32;

// A user file of at least kParallelScanBytes of users is scanned in parts,
// one thread each, up to one thread per core and no more than kMaxScanThreads,
// and no more than one per kPartBytes: below that, starting a thread costs
// more than it saves.
inline constexpr std::uint64_t kParallelScanBytes = 32 * 1024 * 1024;
inline constexpr std::uint64_t kPartBytes = 8 * 1024 * 1024;
inline constexpr int kMaxScanThreads = 8;
// The parts of a scan take the file in pieces, each a whole number of
// mapped chunks, about this many for each part.
inline constexpr std::uint64_t kPiecesPerPart = 16;
// The environment setting that gives the number of threads instead: 1 scans
// on the run's thread alone.
inline constexpr const char* kThreadsSetting = "KIV_THREADS";

// A ranking of the users' own counters, not of a period's.
inline constexpr int kOwnCounters = -1;

// One ranking that the scan fills: a value rule and the table it offers to.
struct ScanTarget {
  BlockRule rule = nullptr;
  RankTable* table = nullptr;
  // kOwnCounters, or the base (of ScanHistory::bases) against which it ranks
  // the period's counters (core/period_difference.h).
  int base = kOwnCounters;
};

inline constexpr int kMaxScanBases = 4;
static_assert(kBlockRecords <= kSnapshotBlockRecords);

// A snapshot of the board's history (core/history_file.h) that the scan
// counts periods against, read beside the user file: each piece of a scan
// in parts is read with the records of its own users, and the run's thread
// reads those behind the last user, so that the snapshot is read whole; the
// sums of what each read make its checksum.
struct ScanBase {
  std::uint64_t offset = 0;  // of its record 0, in the history
  std::uint64_t records = 0;
  // What the scan found: the checksum of what it read, or a failed read.
  std::uint64_t checksum = 0;
  bool failed = false;
  Status failure;
};

// What a scan reads and writes of the board's history.
struct ScanHistory {
  FileHandle file;  // the old history
  ScanBase bases[kMaxScanBases];
  int baseCount = 0;
  // When set, the scan takes a snapshot of every user into it, each piece at
  // the place of its users; `taken` is then the snapshot's.
  HistoryWriter* snapshot = nullptr;
  SnapshotInfo taken;
  // Working storage of the run's thread.
  SnapshotReader readers[kMaxScanBases];
  alignas(64) unsigned char differences[kBlockRecords * kRecordSize];
};

// Writes "CALCULATING" and opens the user file `name`, as the scan reads it.
// Returns false, with nothing opened, after a break, or for a name too long
// to be kept whole (a cut name could open some other file). The caller may
// add a hint to a failure to open it.
bool openUserFile(IoState& io, RecordFile& file, std::string_view name);
// Reads the user file that openUserFile opened front to back, offers every
// user who is not excluded to each target's table when the target's rule
// gives a value above 0, and writes one dot per user examined.
// A large file is read by several threads, each into tables of its own: the
// file is cut into pieces of contiguous users (scanPieceBytes), which each
// thread takes in file order, one after another, as it gets to them, so that
// the threads end together however fast each goes. The tables are then
// merged by value and, for equal values, by the users' numbers: every table
// ends exactly as a scan in file order leaves it, equal values in file
// order. The dots are written on the run's thread alone, as the pieces are
// read. One scan runs at a time in a process. With `history`,
// the targets of a period rank the differences against their base, and the
// snapshot is taken; a base that cannot be read fails on its own (ScanBase),
// and counts as absent.
//
// The user file's version (its identity, length and times) is noted before
// the scan and looked at again after it, through the scan's handle and
// through the name, which may now open another file. A file that changed is
// scanned again from emptied tables, without dots, the break still heard, up
// to kMostScans scans in all: the bases are read again and the snapshot taken
// again with it. One that shrank fails as it does during a scan. Returns true
// when the file changed during every scan: the tables (and the snapshot) are
// then those of the last scan, which may mix old and new records.
// REQUIRES: targetCount <= kMaxScanTargets.
bool scanUsers(IoState& io, RecordFile& file, const ExclusionList& exclusions,
               const ScanTarget* targets, int targetCount, ScanHistory* history = nullptr);
// Ranks the differences of a snapshot's records against those of a base
// snapshot as the scan ranks a period's: the same exclusions, only values
// above 0, equal values in record order. Both are read to their ends; the
// console shows nothing. `history` lends its working storage.
void rankSnapshots(SnapshotReader& newer, SnapshotReader& base, const ExclusionList& exclusions,
                   const ScanTarget* targets, int targetCount, ScanHistory& history);
// How many threads scan `users` users: 1 below kParallelScanBytes; else the
// number KIV_THREADS gives (a decimal number from 1 on; any other value is
// passed over), or else the cores this process may use, at most one per
// kPartBytes; never more than kMaxScanThreads.
int scanThreads(std::uint64_t users);
// The size of the pieces that a scan of `users` users in `parts` parts hands
// out, a multiple of kMapAlignment: piece k holds the users whose records
// begin in the file's bytes [k * size, (k + 1) * size).
std::uint64_t scanPieceBytes(std::uint64_t users, int parts);

}  // namespace kiv
