// The two inputs that come from the host: KIV.CFG and the user file.
#pragma once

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

inline constexpr std::string_view kConfigName = "KIV.CFG";
inline constexpr std::string_view kUserFileName = "USERS.DAT";

// Yields the user's value, or false for no value (the user is passed over).
using ValueRule = bool (*)(UserRecord record, std::int32_t& value);

inline constexpr int kMaxScanTargets = 32;

// One ranking that the scan fills: a value rule and the table it offers to.
struct ScanTarget {
  ValueRule rule = nullptr;
  RankTable* table = nullptr;
};

// dataPath := the first line of KIV.CFG, used exactly as read (blanks kept, no
// separator added); the line ends at CR, LF or 0x1A. `configId` receives the
// identity of the file read. `scratch` serves for reading it.
void loadConfig(IoState& io, TextIn& scratch, LongText& dataPath, FileId& configId);
// Writes "CALCULATING", reads the user file dataPath + "USERS.DAT" front to
// back, offers every user who is not excluded to each target's table when the
// target's rule gives a value above 0, and writes one dot per user examined.
// REQUIRES: targetCount <= kMaxScanTargets.
void scanUsers(IoState& io, RecordFile& file, const LongText& dataPath,
               const ExclusionList& exclusions, const ScanTarget* targets, int targetCount);

}  // namespace kiv
