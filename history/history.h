// The board's history, KIVHIST.DAT beside KIV.CFG (its format:
// history/history_file.h), as a run with a job of a period keeps it:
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
// (history/period_difference.h): "period=month" this run's scan against the
// current snapshot; "period=lastmonth" the current snapshot against the
// previous one, so that last month's list stays as it was at the roll-over.
// On the night of a roll-over the month has no counters yet, and last month
// is the scan against the snapshot that just became the previous one. A job
// whose period has nothing to count from ranks nobody.
//
// The run holds the lock of KIV.CFG (HistoryNames::lock) from the start to
// the end, so that two runs never update one history together; a second run waits for it up to
// kHistoryWaitMilliseconds. A history that cannot be read, or is damaged,
// fails every job of a period and is never replaced; the other jobs are
// written.
#pragma once

#include <string_view>

#include "core/exclusion_list.h"
#include "core/io_state.h"
#include "core/period.h"
#include "core/rank_table.h"
#include "core/short_text.h"
#include "core/user_record.h"
#include "core/user_scan.h"
#include "history/history_file.h"
#include "history/period_scan.h"
#include "platform/clock.h"

namespace kiv {

inline constexpr int kHistoryWaitMilliseconds = 10000;
// The reason, of the history, when another run keeps the lock.
inline constexpr std::string_view kHistoryBusy = "another run is updating it";
inline constexpr std::string_view kHistoryDamaged = "damaged";
inline constexpr std::string_view kHistoryDamagedHint =
    " (move it away to start the history again)";
// The hint when the night before's history is there: these words, its name,
// then kHistoryBackupHintEnd.
inline constexpr std::string_view kHistoryBackupHint = " (the history of the night before is in ";
inline constexpr std::string_view kHistoryBackupHintEnd =
    ": copy it over the damaged one to go on from that night, or move both away to start the "
    "history again)";

// Where a job's values come from.
enum class PeriodSource : std::uint8_t {
  Own,        // no period: the users' all-time counters
  Nobody,     // a period with nothing to count from yet: its ranks stay unfilled
  Scan,       // the user file against a snapshot, during the scan
  Snapshots,  // one snapshot against another, after the scan
};

// What a job ranks, as the history's plan has it.
struct JobPeriod {
  PeriodSource source = PeriodSource::Own;
  int newer = -1;     // Snapshots: the newer snapshot, of the old history
  int base = -1;      // Snapshots: the base snapshot, of the old history
  int scanBase = -1;  // Scan: its base among the scan's (PeriodScan::bases)
};

// A job of a period as the history serves it: what it asks for, what it
// ranks by and into, and where the plan of it goes, kept by the run with
// the job.
struct PeriodJob {
  PeriodChoice choice;  // of a kind, never PeriodKind::None
  BlockRule rule = nullptr;
  RankTable* table = nullptr;
  JobPeriod* period = nullptr;
};

// The files the history is kept by: the one whose lock keeps other runs out,
// the history's own name, and the name of the history it last replaced (the
// night before), each found whatever its case.
struct HistoryNames {
  std::string_view lock;
  std::string_view file;
  std::string_view backup;
  // The caller's listing of the directory found no entry of that name,
  // whatever its case: it is not looked for again.
  bool fileMissing = false;
  bool backupMissing = false;
};

struct History {
  bool used = false;  // a job ranks a period
  CalendarDate date;
  FileHandle lock;      // locked for the run
  FileHandle file;      // the old history, when there is one
  LongText name;        // its name as the directory holds it, else as given
  LongText backupName;  // the same for the night before's
  HistoryHeader old;
  // It cannot serve: every job of a period fails, by the status of a read
  // that failed, or as damaged.
  bool broken = false;
  bool damaged = false;
  Status failure;
  std::string_view refusal;  // or the reason the run refused its place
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
  PeriodScan scan;
  ScanBases scanBases;
  ScanCopy scanCopy;
};

// Before the scan of a run with `count` jobs of a period, as on `date`: the
// lock, the old history read, and each job's plan written to its `period`.
// A lock that another run keeps fails the run (`io`); a history that cannot
// serve is `broken`. `program` serves the warning of a clock gone back.
// REQUIRES: 1 <= count <= kMaxScanTargets.
void openHistory(History& history, IoState& io, std::string_view program, const HistoryNames& names,
                 CalendarDate date, const PeriodJob* jobs, int count);
// Whether the run will replace the history: after openHistory, a history
// that serves and rolls over.
bool historyChanges(const History& history);
// At `place`, the history's path walked and held as a bulletin's is.
void startHistoryWrite(History& history, const HeldPlace& place);
// For a check, in startHistoryWrite's place: whether the history could be
// replaced as the run would replace it, nothing created or changed. What
// fails the jobs of a period in a run breaks the history here too; another
// failure is noted in `io`, as the run would note it at the end.
void checkHistoryWrite(History& history, IoState& io, const HeldPlace& place);
// The run refuses the history's place (`reason`, a text that lasts as long
// as the run): every job of a period fails by it, and the history stays.
void refuseHistory(History& history, std::string_view reason);
// What the scan reads and writes beside the users, or nullptr when it has
// nothing of the history to read or no snapshot to take.
const ScanBases* basesOfScan(const History& history);
const ScanCopy* copyOfScan(const History& history);
// After a scan that neither failed nor was broken off: ranks the jobs of
// source Snapshots into their tables, and checks every snapshot read.
void rankPeriods(History& history, const PeriodJob* jobs, int count,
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
