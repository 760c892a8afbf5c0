// The ranking as the operator sees it on the console after the scan.
#pragma once

#include "core/io_state.h"
#include "core/rank_table.h"
#include "core/short_text.h"

namespace kiv {

// Two line ends, then one line per position 1..N: 15 spaces, the position,
// "] ", the name, 0xFA filler up to 25 columns (one byte after a name of 25
// or more), the value right-aligned in at least 3 columns (never cut), CR LF.
void listRanking(IoState& io, const RankTable& table);
// The lines of positions 1..N alone, without the two line ends in front.
void listRankingLines(IoState& io, const RankTable& table);

// One listing line, without its line end.
LongText listingLine(int position, const RankEntry& entry);

}  // namespace kiv
