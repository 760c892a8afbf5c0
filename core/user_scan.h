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

inline constexpr std::string_view kUserFileName = "USERS.DAT";
// A user file without the 2 records in front of the users.
inline constexpr std::string_view kShortUserFile = "holds fewer than 2 records";

// The warning after a scan of a user file that changed during every scan.
inline constexpr std::string_view kUserFileChanged =
    "warning: the user file changed while it was read; the ranking may mix old and new records";
// A user file that changed during a scan is scanned again, up to this many
// scans in all.
inline constexpr int kMostScans = 3;

// Yields the user's value, or false for no value (the user is passed over).
using ValueRule = bool (*)(UserRecord record, std::int32_t& value);

inline constexpr int kMaxScanTargets = 32;

// A user file of at least kParallelScanBytes of users is scanned in parts,
// one thread each, up to one thread per core and no more than kMaxScanThreads,
// and no more than one per kPartBytes: below that, starting a thread costs
// more than it saves.
inline constexpr std::uint64_t kParallelScanBytes = 64 * 1024 * 1024;
inline constexpr std::uint64_t kPartBytes = 8 * 1024 * 1024;
inline constexpr int kMaxScanThreads = 8;
// The environment setting that gives the number of threads instead: 1 scans
// on the run's thread alone.
inline constexpr const char* kThreadsSetting = "KIV_THREADS";

// A value rule applied to `count` records one after the other from `first`
// on: values[i] is record i's value, or 0 when it has none (no value and 0
// alike rank nobody). Made from a ValueRule by applyToBlock.
using BlockRule = void (*)(const unsigned char* first, std::size_t count, std::int32_t* values);

// The scan asks every rule of a run for a whole block of users at a time, so
// that a rule costs a call per block rather than per user.
template <ValueRule Rule>
void applyToBlock(const unsigned char* first, std::size_t count, std::int32_t* values) {
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t value = 0;
    values[i] = Rule(UserRecord{first + i * kRecordSize}, value) ? value : 0;
  }
}

// One ranking that the scan fills: a value rule and the table it offers to.
struct ScanTarget {
  BlockRule rule = nullptr;
  RankTable* table = nullptr;
};

// Writes "CALCULATING", reads the user file dataPath + "USERS.DAT" front to
// back, offers every user who is not excluded to each target's table when the
// target's rule gives a value above 0, and writes one dot per user examined.
// A large file is read in contiguous parts by several threads, each into
// tables of its own, which are then offered to the targets' tables part after
// part: every table ends exactly as a scan in file order leaves it, equal
// values in file order. The dots are written on the run's thread alone, as
// the parts advance. One scan runs at a time in a process.
//
// The user file's version (its identity, length and times) is noted before
// the scan and looked at again after it, through the scan's handle and
// through the name, which may now open another file. A file that changed is
// scanned again from emptied tables, without dots, the break still heard, up
// to kMostScans scans in all; one that shrank fails as it does during a scan.
// Returns true when the file changed during every scan: the tables are then
// those of the last scan, which may mix old and new records.
// REQUIRES: targetCount <= kMaxScanTargets.
bool scanUsers(IoState& io, RecordFile& file, const LongText& dataPath,
               const ExclusionList& exclusions, const ScanTarget* targets, int targetCount);
// How many threads scan `users` users: 1 below kParallelScanBytes; else the
// number KIV_THREADS gives (a decimal number from 1 on; any other value is
// passed over), or else the cores this process may use, at most one per
// kPartBytes; never more than kMaxScanThreads.
int scanThreads(std::uint64_t users);

}  // namespace kiv
