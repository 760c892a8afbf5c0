// The board's history, KIVHIST.DAT beside KIV.CFG (its format:
// core/history_file.h), as a run with a job of a period keeps it:
//
//   openHistory        before the scan: the run's lock, the history read,
//                      which kinds of period roll over, and what each job of
//                      a period ranks
//   startHistoryWrite  when the history changes: the new one begun beside
//                      it, for the snapshot that the scan takes
//   rankPeriods        after the scan: the lists of a last period that the
//                      snapshots alone give, every snapshot read checked, and
//                      the snapshots kept copied into the new history
//   writeHistory       once the bulletins are committed: the new history
//                      takes the old one's place
//
// A kind of period rolls over when the run's date lies in a later period than
// its current snapshot's, or when it has none yet: the current snapshot
// becomes the previous one, and this run's scan the current one, for the
// date's period. Every kind that the history holds or a job names is looked
// at, so that whichever run comes first in a period takes its snapshot. A
// date in an earlier period (the clock went back) rolls nothing over, and one
// warning says so.
//
// What a job of a period ranks, per record, is the difference of the counters
// (core/period_difference.h): "period=month" this run's scan against the
// current snapshot; "period=lastmonth" the current snapshot against the
// previous one, so that last month's list stays as it was at the roll-over.
// On the night of a roll-over the month has no counters yet, and last month
// is the scan against the snapshot that just became the previous one. A job
// whose period has nothing to count from ranks nobody.
//
// The run holds the lock of KIV.CFG from the start to the end, so that two
// runs never update one history together; a second run waits for it up to
// kHistoryWaitMilliseconds. A history that cannot be read, or is damaged,
// fails every job of a period and is never replaced; the other jobs are
// written.
#pragma once

#include <string_view>

#include "core/history_file.h"
#include "core/io_state.h"
#include "core/period.h"
#include "core/rank_table.h"
#include "core/short_text.h"
#include "core/user_scan.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run/command_line.h"
#include "run/job_list.h"

namespace kiv {

inline constexpr int kHistoryWaitMilliseconds = 10000;
inline constexpr std::string_view kHistoryBusy = "another run is updating KIVHIST.DAT";
inline constexpr std::string_view kHistoryDamaged = "damaged";
inline constexpr std::string_view kHistoryDamagedHint =
    " (move it away to start the history again)";

// Where a job's values come from.
enum class PeriodSource : std::uint8_t {
  Own,        // no period: the users' all-time counters
  Nobody,     // a period with nothing to count from yet: its ranks stay unfilled
  Scan,       // the user file against a snapshot, during the scan
  Snapshots,  // one snapshot against another, after the scan
};

struct JobPeriod {
  PeriodSource source = PeriodSource::Own;
  int newer = -1;     // Snapshots: the newer snapshot, of the old history
  int base = -1;      // Scan and Snapshots: the base snapshot, of the old history
  int scanBase = -1;  // Scan: its base among the scan's (ScanHistory::bases)
};

struct History {
  bool used = false;  // a job ranks a period
  CalendarDate date;
  FileHandle lock;  // KIV.CFG, locked for the run
  FileHandle file;  // the old history, when there is one
  LongText name;    // its name as the directory holds it, else KIVHIST.DAT
  HistoryHeader old;
  // It cannot serve: every job of a period fails, by the status of a read
  // that failed, or as damaged.
  bool broken = false;
  bool damaged = false;
  Status failure;
  JobPeriod jobs[kMaxJobs];
  // The new history, when the run changes it.
  bool changes = false;
  HistoryHeader next;
  int nextOf[kMaxSnapshots];  // an old snapshot's number in the new history; -1 dropped
  bool starts[kPeriodKinds] = {};
  bool checked[kMaxSnapshots] = {};  // read whole and found sound
  // The readers of two snapshots at a time after the scan.
  SnapshotReader newer;
  SnapshotReader base;
  HistoryWriter writer;
  ScanHistory scan;
};

// Before the scan. For a run without a job of a period, does nothing. A lock
// that another run keeps fails the run (`io`); a history that cannot serve is
// `broken`. `program` and `console` serve the warning of a clock gone back.
void openHistory(History& history, IoState& io, const JobList& jobs, const CommandLine& line,
                 std::string_view program);
void startHistoryWrite(History& history);
// After a scan that neither failed nor was broken off: ranks the jobs of
// source Snapshots into their tables, and checks every snapshot read.
void rankPeriods(History& history, const JobList& jobs, LazySlots<RankTable, kMaxJobs>& tables,
                 const ExclusionList& exclusions);
// Notes the history's failure in `io`, for each job of a period that fails by it.
void noteHistoryFailure(IoState& io, const History& history);
// Once the bulletins are committed: replaces the history when it changed. A
// failure is noted in `io`; when it is written, one line for each kind of
// period whose history starts with this run.
void writeHistory(History& history, IoState& io, std::string_view program);
// The end of the run: an unfinished new history goes, the lock is let go.
void closeHistory(History& history);

}  // namespace kiv
