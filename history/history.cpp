/*
 * Plans, reads and replaces the history around one scan of the users. The plan made at opening
 * decides everything later: which kinds roll over, which snapshot each job counts against, and
 * where each old snapshot goes in the new header. The scan then fills its bases and the new
 * snapshot, rankPeriods checks checksums and copies what is kept, and writeHistory commits. All
 * steps share the History object, whose `broken` flag, once set, stops ranking and replacing. The
 * calls must come in that order, with closeHistory last, since it lets the lock go.
 */
#include "history/history.h"

#include "core/diagnostic.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace kiv {

namespace {

// The history's name as the board's directory holds it, whatever its case;
// as given when it is known to be missing.
LongText historyName(std::string_view given, bool missing) {
  LongText name = makeText<kLongTextCapacity>(given);
  FileId id;
  // A name that opens as given is taken first, so the directory is searched only when the exact
  // spelling is not there.
  if (missing || ok(identityOfPath(given, id))) return name;
  char matches[kLongTextCapacity + 1];
  const std::size_t n = listCaseMatches(given, matches, sizeof matches);
  const std::string_view found(matches, n);
  // Several matches fail when the history is opened, by their own diagnostic.
  if (n > 0 && found.find(", ") == std::string_view::npos) assign(name, found);
  return name;
}

// Keeps the first failure only: later ones are often its consequences, and the first is what
// noteHistoryFailure reports.
void breakDown(History& history, bool damaged, Status status) {
  if (history.broken) return;
  history.broken = true;
  history.damaged = damaged;
  history.failure = status;
}

// Reads the old history's header; false when it cannot serve.
bool readOld(History& history) {
  history.old = HistoryHeader{};
  const Status opened = openFixedRegularFile(view(history.name), history.file);
  // No history yet is not a failure: the header stays empty, and plan starts every kind that a job
  // names.
  if (failedWith(opened, Fault::NotFound)) return true;
  if (!ok(opened)) {
    breakDown(history, false, opened);
    return false;
  }
  unsigned char header[kHistoryHeaderSize];
  std::size_t got = 0;
  const Status read = readAt(history.file, 0, header, sizeof header, got);
  if (!ok(read)) {
    breakDown(history, false, read);
    return false;
  }
  std::uint64_t length = 0;
  const Status measured = fileLength(history.file, length);
  if (!ok(measured)) {
    breakDown(history, false, measured);
    return false;
  }
  // The length must match exactly, so a file cut short or with bytes added counts as damaged
  // before any snapshot is read. A short read of the header is damage too, unlike a read that
  // failed, which keeps its own status.
  if (got < sizeof header || !decodeHistoryHeader(header, history.old) ||
      length != historyLength(history.old)) {
    breakDown(history, true, Status{});
    return false;
  }
  return true;
}

void warnOfClockGoneBack(IoState& io, std::string_view program, const History& history,
                         PeriodKind kind, std::uint32_t periodStart) {
  char date[10];
  char start[10];
  formatDate(history.date, date);
  formatDate(dateOfKey(periodStart), start);
  const std::string_view name = periodName(kind);
  Diagnostic d;
  assign(d.file, view(history.name));
  // The dates are arrays of ten characters without a terminator, so the precision in %.10s is what
  // ends them.
  d.reason = formatReason(
      "warning: the date %.10s lies before the history's %.*s of %.10s; nothing rolls over", date,
      static_cast<int>(name.size()), name.data(), start);
  writeDiagnostic(program, d, lineEndBeforeDiagnostic(io.console));
}

// Which kinds roll over, what each job ranks, and the new history's header.
void plan(History& history, IoState& io, const PeriodJob* jobs, int count,
          std::string_view program) {
  const HistoryHeader& old = history.old;
  bool named[kPeriodKinds] = {};
  for (int j = 0; j < count; ++j) named[kindIndex(jobs[j].choice.kind)] = true;
  bool rolls[kPeriodKinds] = {};
  bool kept[kPeriodKinds] = {};  // in the new history
  bool warned = false;
  for (int k = 0; k < kPeriodKinds; ++k) {
    const PeriodKind kind = kindAt(k);
    const int current = findSlot(old, kind, SnapshotRole::Current);
    const std::uint32_t start = dateKey(periodStart(kind, history.date));
    kept[k] = current >= 0 || named[k];
    if (current < 0) {
      // A kind without a current snapshot starts only when a job names it. `starts` is remembered
      // for the line that writeHistory prints once the new file is in place.
      rolls[k] = history.starts[k] = named[k];
    } else if (start > old.slots[current].periodStart) {
      // For example, a current snapshot for June and a run on 3 July: the month starts on 1 July,
      // later than 1 June, so it rolls. A second run in July finds equal starts and changes
      // nothing.
      rolls[k] = true;
    } else if (start < old.slots[current].periodStart && !warned) {
      warnOfClockGoneBack(io, program, history, kind, old.slots[current].periodStart);
      warned = true;
    }
    history.changes = history.changes || rolls[k];
  }

  int scanBases = 0;
  int scanBaseOf[kMaxSnapshots];
  for (int& b : scanBaseOf) b = -1;
  for (int j = 0; j < count; ++j) {
    JobPeriod& p = *jobs[j].period;
    p = JobPeriod{};
    const PeriodChoice choice = jobs[j].choice;
    const int k = kindIndex(choice.kind);
    const int current = findSlot(old, choice.kind, SnapshotRole::Current);
    const int previous = findSlot(old, choice.kind, SnapshotRole::Previous);
    p.source = PeriodSource::Nobody;
    int scanned = -1;  // the snapshot that the scan counts against
    // When the kind rolls, only a job for the last period can scan, against the snapshot about to
    // become the previous one. When it does not roll, the job for the running period scans;
    // `current` is then valid, because a named kind without one always rolls.
    if (rolls[k] ? choice.last && current >= 0 : !choice.last) {
      p.source = PeriodSource::Scan;
      scanned = old.slots[current].snapshot;
    } else if (!rolls[k] && previous >= 0) {
      p.source = PeriodSource::Snapshots;
      p.newer = old.slots[current].snapshot;
      p.base = old.slots[previous].snapshot;
    }
    if (p.source != PeriodSource::Scan) continue;
    // Jobs that count against the same snapshot share one base, so the scan reads it once. The
    // number of the base is kept per snapshot for the later jobs to find.
    if (scanBaseOf[scanned] < 0) {
      // One base per kind at most: no more than kMaxScanBases.
      const int b = scanBaseOf[scanned] = scanBases++;
      ScanBase& base = history.scan.bases[b];
      base = ScanBase{};
      base.snapshot = scanned;
      base.offset = snapshotOffset(old, scanned);
      base.records = old.snapshots[scanned].records;
    }
    p.scanBase = scanBaseOf[scanned];
  }
  history.scan.baseCount = scanBases;
  history.scan.file = history.file;
  if (!history.changes) return;

  // The new history: this run's snapshot first, then the old ones it keeps.
  HistoryHeader& next = history.next;
  next = HistoryHeader{};
  bool keeps[kMaxSnapshots] = {};
  for (int s = 0; s < old.slotCount; ++s) {
    const HistorySlot& slot = old.slots[s];
    const bool rolled = rolls[kindIndex(slot.kind)];
    // A rolled kind gives up its previous snapshot and keeps its current one; other kinds keep
    // both. One snapshot can serve several slots, and it stays if any of them needs it.
    if (!rolled || slot.role == SnapshotRole::Current) keeps[slot.snapshot] = true;
  }
  next.snapshotCount = 1;
  for (int s = 0; s < old.snapshotCount; ++s) {
    // Number 0 is this run's scan, so kept snapshots count from 1 in their old order. With old
    // snapshots 0, 1 and 2 of which 1 is dropped, nextOf becomes 1, -1, 2.
    history.nextOf[s] = keeps[s] ? next.snapshotCount++ : -1;
  }
  for (int k = 0; k < kPeriodKinds; ++k) {
    if (!kept[k]) continue;
    const PeriodKind kind = kindAt(k);
    const int current = findSlot(old, kind, SnapshotRole::Current);
    const int previous = findSlot(old, kind, SnapshotRole::Previous);
    HistorySlot fresh{kind, SnapshotRole::Current, 0, dateKey(periodStart(kind, history.date))};
    // On a roll-over the old current slot moves to the previous role with its own period start;
    // otherwise the previous slot is carried over with only its snapshot renumbered.
    const int becomesPrevious = rolls[k] ? current : previous;
    next.slots[next.slotCount++] =
        rolls[k]
            ? fresh
            : HistorySlot{kind, SnapshotRole::Current, history.nextOf[old.slots[current].snapshot],
                          old.slots[current].periodStart};
    if (becomesPrevious >= 0) {
      const HistorySlot& was = old.slots[becomesPrevious];
      next.slots[next.slotCount++] =
          HistorySlot{kind, SnapshotRole::Previous, history.nextOf[was.snapshot], was.periodStart};
    }
  }
}

// Whether a reader that has read its snapshot whole found it as it was written.
bool sound(History& history, const SnapshotReader& reader, int snapshot) {
  if (reader.failed) {
    // A reader that failed with a good status met the end of the file too early, which is damage;
    // any other status is a failed read and is reported as such.
    breakDown(history, ok(reader.status), reader.status);
    return false;
  }
  if (reader.checksum != history.old.snapshots[snapshot].checksum) {
    breakDown(history, true, Status{});
    return false;
  }
  // Spares rankPeriods a second reading of a snapshot that the new history drops.
  history.checked[snapshot] = true;
  return true;
}

// Only sets the reader to the snapshot's first record. The checksum covers what is read
// afterwards, so the caller must read to the end before asking `sound`.
void readWhole(History& history, SnapshotReader& reader, int snapshot) {
  startSnapshotRead(reader, history.file, snapshotOffset(history.old, snapshot), 0,
                    history.old.snapshots[snapshot].records);
}

// Takes the lock for the run; false, noted in `io`, when it cannot.
bool lockHistory(History& history, IoState& io, const HistoryNames& names) {
  Status status = openFixedFile(names.lock, history.lock);
  if (ok(status)) status = lockFile(history.lock, kHistoryWaitMilliseconds);
  // A lock still held after the wait is reported against the history's name with its own reason;
  // other failures name the lock file.
  if (failedWith(status, Fault::Busy)) {
    noteFailure(io, names.file, kHistoryBusy);
    return false;
  }
  if (!ok(status)) {
    noteStatus(io, names.lock, status);
    return false;
  }
  return true;
}

}  // namespace

void openHistory(History& history, IoState& io, std::string_view program, const HistoryNames& names,
                 CalendarDate date, const PeriodJob* jobs, int count) {
  history.used = true;
  history.date = date;
  // The names are looked up and the header is read only under the lock, so another run cannot
  // replace the history between the plan and its use.
  if (lockHistory(history, io, names)) {
    history.name = historyName(names.file, names.fileMissing);
    history.backupName = historyName(names.backup, names.backupMissing);
    if (readOld(history)) plan(history, io, jobs, count, program);
  }
  // A check goes on past a lock it could not take, with no base to read.
  history.scanBases = periodBases(history.scan);
}

namespace {

// What fails the jobs of a period, not the run: a history that cannot be
// replaced whole.
bool failsPeriods(Status status) {
  return failedWith(status, Fault::NoTempFileHere) || failedWith(status, Fault::NotRegular);
}

}  // namespace

void startHistoryWrite(History& history, const HeldPlace& place) {
  history.scan.taken = SnapshotInfo{};
  if (!historyChanges(history)) return;
  beginHistoryWrite(history.writer, place);
  // A history that cannot be replaced whole fails the jobs of a period, and
  // stays as it was.
  if (failsPeriods(history.writer.failure)) breakDown(history, false, history.writer.failure);
  // Any other failure stays in the writer: the periods are still ranked, no snapshot is taken, and
  // writeHistory reports it at the end.
  if (history.writer.failed) return;
  history.scan.snapshot = &history.writer;
  history.scanCopy = snapshotCopy(history.scan);
}

bool historyChanges(const History& history) {
  return history.used && history.changes && !history.broken;
}

// The refusal is set even when the history was already broken, and noteHistoryFailure looks at it
// first.
void refuseHistory(History& history, std::string_view reason) {
  breakDown(history, false, Status{});
  history.refusal = reason;
}

void checkHistoryWrite(History& history, IoState& io, const HeldPlace& place) {
  if (!historyChanges(history)) return;
  const Status status = checkReplacement(place, ReplacementWays::RenameOnly);
  if (failsPeriods(status)) {
    breakDown(history, false, status);
  } else if (!ok(status)) {
    noteStatus(io, view(history.name), status);
  }
}

const ScanBases* basesOfScan(const History& history) {
  return history.used ? &history.scanBases : nullptr;
}

const ScanCopy* copyOfScan(const History& history) {
  // The snapshot pointer is set only once startHistoryWrite has begun the new file, so before
  // that, or after it failed, the scan gets nullptr.
  return history.used && history.scan.snapshot != nullptr ? &history.scanCopy : nullptr;
}

void rankPeriods(History& history, const PeriodJob* jobs, int count,
                 const ExclusionList& exclusions) {
  if (!history.used || history.broken) return;
  SnapshotReader& newer = history.newer;
  SnapshotReader& base = history.base;
  // The jobs of one pair of snapshots are ranked together.
  bool done[kMaxScanTargets] = {};
  for (int j = 0; j < count && !history.broken; ++j) {
    const JobPeriod& p = *jobs[j].period;
    if (p.source != PeriodSource::Snapshots || done[j]) continue;
    ScanTarget targets[kMaxScanTargets];
    int paired = 0;
    // Starts at j, as earlier jobs of the same pair would have marked this one done. Four jobs
    // with pairs A, B, A, B thus take two passes over the file, not four.
    for (int i = j; i < count; ++i) {
      const JobPeriod& q = *jobs[i].period;
      if (q.source != PeriodSource::Snapshots || q.newer != p.newer || q.base != p.base) continue;
      done[i] = true;
      targets[paired++] = ScanTarget{jobs[i].rule, jobs[i].table};
    }
    readWhole(history, newer, p.newer);
    readWhole(history, base, p.base);
    rankSnapshots(newer, base, exclusions, targets, paired, history.scan);
    // The tables are already filled when the checksums are compared, so their lists count only if
    // the history is still unbroken afterwards.
    if (sound(history, newer, p.newer)) sound(history, base, p.base);
  }
  for (int b = 0; b < history.scan.baseCount && !history.broken; ++b) {
    const ScanBase& read = history.scan.bases[b];
    // The bases were read during the scan and carry their own result; the rule is that of `sound`,
    // where a failure with a good status means damage.
    if (read.failed) {
      breakDown(history, ok(read.failure), read.failure);
    } else if (read.checksum != history.old.snapshots[read.snapshot].checksum) {
      breakDown(history, true, Status{});
    } else {
      history.checked[read.snapshot] = true;
    }
  }
  if (!history.changes || history.broken) return;
  // A roll-over reads every old snapshot, those it keeps as it copies them,
  // so that a damaged history is never replaced.
  HistoryWriter& writer = history.writer;
  // The scan's record count and checksum go into entry 0, the number that plan gave to each new
  // current slot. The date is set after the assignment, which would overwrite it.
  history.next.snapshots[0] = history.scan.taken;
  history.next.snapshots[0].takenOn = dateKey(history.date);
  for (int s = 0; s < history.old.snapshotCount && !history.broken; ++s) {
    // Only a dropped snapshot that has been checked may be skipped. A kept one is read again even
    // if checked, because its records have to be copied.
    if (history.nextOf[s] < 0 && history.checked[s]) continue;
    readWhole(history, newer, s);
    if (history.nextOf[s] < 0) {
      readSnapshotRest(newer);
    } else {
      // Copies are appended in rising old number, the same order in which plan numbered them.
      // Offsets in the file follow from that numbering, so changing one order without the other
      // would put records where the header does not expect them.
      history.next.snapshots[history.nextOf[s]] =
          copySnapshot(writer, newer, history.old.snapshots[s].takenOn);
    }
    // Comes after the copy, since the checksum is complete only then. A mismatch breaks the
    // history, and writeHistory leaves the old file in place.
    sound(history, newer, s);
  }
}

void noteHistoryFailure(IoState& io, const History& history) {
  if (!history.refusal.empty()) {
    noteFailure(io, view(history.name), history.refusal);
  } else if (history.damaged) {
    noteFailure(io, view(history.name), kHistoryDamaged);
    // The backup is suggested only if a file of that name is there now; otherwise the hint is just
    // to move the damaged history away.
    FileId backup;
    if (ok(identityOfPath(view(history.backupName), backup))) {
      // A hint is kept by reference: it lasts as long as the run.
      static LongText hint;
      hint = formatReason("%.*s%.*s%.*s", static_cast<int>(kHistoryBackupHint.size()),
                          kHistoryBackupHint.data(), static_cast<int>(history.backupName.length),
                          history.backupName.chars, static_cast<int>(kHistoryBackupHintEnd.size()),
                          kHistoryBackupHintEnd.data());
      hintAtFailure(io, view(hint));
    } else {
      hintAtFailure(io, kHistoryDamagedHint);
    }
  } else {
    noteStatus(io, view(history.name), history.failure);
  }
}

void writeHistory(History& history, IoState& io, std::string_view program) {
  if (!history.used || !history.changes || history.broken) return;
  // Every snapshot has been read; a system that replaces no file held open
  // finds the old one closed.
  if (isOpen(history.file)) (void)closeFile(history.file);
  history.file = kNoFile;
  finishHistoryWrite(history.writer, history.next, view(history.name), view(history.backupName));
  // Cleared whether or not the commit succeeds, so a second call does nothing and historyChanges
  // answers no from here on.
  history.changes = false;
  if (history.writer.failed) {
    noteStatus(io, view(history.name), history.writer.failure);
    return;
  }
  for (int k = 0; k < kPeriodKinds; ++k) {
    // Reached only after a successful commit, so no start is announced for a history that was not
    // written.
    if (!history.starts[k]) continue;
    const std::string_view name = periodName(kindAt(k));
    Diagnostic d;
    assign(d.file, view(history.name));
    d.reason = formatReason("the %.*s's history starts today; this %.*s counts from now",
                            static_cast<int>(name.size()), name.data(),
                            static_cast<int>(name.size()), name.data());
    writeDiagnostic(program, d, lineEndBeforeDiagnostic(io.console));
  }
}

void closeHistory(History& history) {
  // The unfinished file goes before the lock is released, so a waiting run does not start while it
  // is still there. After a finished write there is nothing to abandon. Handles are reset, so a
  // second call closes nothing twice.
  abandonHistoryWrite(history.writer);
  for (FileHandle* f : {&history.file, &history.lock}) {
    if (isOpen(*f)) (void)closeFile(*f);
    *f = kNoFile;
  }
}

}  // namespace kiv
