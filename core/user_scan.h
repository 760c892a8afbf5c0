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

// Yields the user's value, or false for no value (the user is passed over).
using ValueRule = bool (*)(UserRecord record, std::int32_t& value);

inline constexpr int kMaxScanTargets = 32;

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
// REQUIRES: targetCount <= kMaxScanTargets.
void scanUsers(IoState& io, RecordFile& file, const LongText& dataPath,
               const ExclusionList& exclusions, const ScanTarget* targets, int targetCount);

}  // namespace kiv
