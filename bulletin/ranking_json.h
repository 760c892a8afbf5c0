// The ranking as data, for web sites and bots: one JSON object in UTF-8,
// written with one rank to a line and LF line ends. No template is read.
//
//   {
//     "program": "kivdlk",                   the program that ranks
//     "statistic": "download kilobytes",     what it ranks by, in words
//     "period": {                            absent for all-time totals
//       "kind": "lastmonth",                 the job's period= word
//       "name": "December 2026",             as {PERIOD} names it
//       "first": "2026-12-01",               its first day
//       "last": "2026-12-31"                 its last day
//     },
//     "date": "2027-01-03",                  the run's date
//     "rankCount": 10,                       the ranks asked for
//     "ranks": [                             the filled ranks, best first
//       {"rank": 1, "name": "ANN LEE", "value": 1234, "shown": "1234"},
//       ...
//     ]
//   }
//
// "value" is the number the list ranks by; "shown" the value as the bulletin
// shows it ("1k" for kivcall's 1000 calls). A name's bytes are code page 437
// translated; a control byte (0x00 to 0x1F, 0x7F) is an escape \u00XX, and
// so are '<', '>' and '&', so that a page that holds the data inline reads
// it as data whatever a user typed.
#pragma once

#include <string_view>

#include "bulletin/value_field.h"
#include "core/io_state.h"
#include "core/period.h"
#include "core/rank_table.h"
#include "core/text_output.h"

namespace kiv {

struct RankingFacts {
  std::string_view program;
  std::string_view statistic;
  ValueFormat format;   // how the bulletin shows a value
  PeriodChoice period;  // of kind None for all-time totals
  CalendarDate date;    // the run's
};

void writeRankingJson(IoState& io, const RankingFacts& facts, const RankTable& table, TextOut& out);

}  // namespace kiv
