// The user file, which comes from the host, and its scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/exclusion_list.h"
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
  // kOwnCounters, or the base (of ScanBases) whose records its rule ranks in
  // place of the users' own.
  int base = kOwnCounters;
};

inline constexpr int kMaxScanBases = 4;

// What a scan tells the layers that read and write beside it, each of the
// scan's parts (0 the run's thread, the others each on its own thread) of
// its own: the callbacks of part p are called on part p's thread alone, and
// its storage is its own.
enum class ScanStep : std::uint8_t {
  BeginPart,   // part p takes part in this scan, on its own thread
  BeginPiece,  // part p reads the users [first, end) next, in file order
  EndPiece,    // part p is done with the piece, read whole or cut short
  // On the run's thread, after a scan that read all `end` users without a
  // failure: the parts that took part are those that began.
  Finish,
  // On the run's thread, before a scan again of a file that changed: what
  // the earlier scan gave counts for nothing.
  Restart,
};
using ScanStepper = void (*)(void* context, ScanStep step, int part, std::uint64_t first,
                             std::uint64_t end);

// The records that the targets of a base rank, each of them its counters
// alone (kCountersStride apart), made for each block of users beside the
// users' own records.
struct ScanBases {
  int count = 0;  // at most kMaxScanBases
  void* context = nullptr;
  ScanStepper step = nullptr;
  // Readies what the block of users [first, first + count) of the piece
  // needs. Called outside the visit of the users' mapped records, so that
  // what it reads of other files is never cut short by a fault of theirs.
  void (*fetch)(void* context, int part, std::uint64_t first, std::size_t count) = nullptr;
  // Inside the visit: the base's `count` records of the block that fetch
  // readied, made from the users' records `users`; the names need not be
  // written. They stay until part p's next call.
  const unsigned char* (*records)(void* context, int part, int base, const unsigned char* users,
                                  std::size_t count) = nullptr;
};

// A copy of every user record that the scan reads, handed on block by block:
// each piece's users in order, the pieces as the parts take them.
struct ScanCopy {
  void* context = nullptr;
  ScanStepper step = nullptr;
  // Inside the visit of the users' mapped records.
  void (*take)(void* context, int part, const unsigned char* users, std::size_t count) = nullptr;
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
// read. One scan runs at a time in a process. With `bases`, a target of a
// base ranks that base's records; with `copy`, every user's record is handed
// on as it is read.
//
// The user file's version (its identity, length and times) is noted before
// the scan and looked at again after it, through the scan's handle and
// through the name, which may now open another file. A file that changed is
// scanned again from emptied tables, without dots, the break still heard, up
// to kMostScans scans in all, the callbacks told (ScanStep::Restart). One
// that shrank fails as it does during a scan. Returns true when the file
// changed during every scan: the tables (and the copy) are then those of the
// last scan, which may mix old and new records.
// REQUIRES: targetCount <= kMaxScanTargets; each target's base below
// bases->count.
bool scanUsers(IoState& io, RecordFile& file, const ExclusionList& exclusions,
               const ScanTarget* targets, int targetCount, const ScanBases* bases = nullptr,
               const ScanCopy* copy = nullptr);
// Offers `count` records in the user record's layout, names and all, the
// first of them user `firstUser`'s, to each target's table as the scan
// offers its users: the same exclusions, only values above 0, equal values
// in the order offered. The targets' bases are not asked; the console shows
// nothing.
void offerRecords(const unsigned char* records, std::size_t count, std::uint64_t firstUser,
                  const ExclusionList& exclusions, const ScanTarget* targets, int targetCount);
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
