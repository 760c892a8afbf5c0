#include "run/run_driver.h"

#include <initializer_list>

#include "bulletin/bulletin.h"
#include "bulletin/ranking_json.h"
#include "bulletin/value_field.h"
#include "core/console_listing.h"
#include "core/console_output.h"
#include "core/diagnostic.h"
#include "core/user_scan.h"
#include "platform/break_signal.h"
#include "platform/clock.h"
#include "platform/letter_case.h"
#include "platform/process.h"
#include "render/html_page.h"
#include "render/plain_text.h"
#include "run/board_config.h"
#include "run/exit_status.h"

namespace kiv {

static_assert(kMaxJobs <= kMaxBulletins);

namespace {

// The run's history, made when its first period job needs it; none in a run
// without one.
History* historyOf(Run& run) { return run.history.made[0] ? &run.history[0] : nullptr; }

CalendarDate runDate(Run& run) {
  if (!run.dateKnown) {
    run.date = localDate();
    run.dateKnown = true;
  }
  return run.date;
}

bool historyBroken(Run& run) {
  const History* history = historyOf(run);
  return history != nullptr && history->broken;
}

// Reports the run's first failure; as job j's, naming its line of KIV.CFG,
// when j is a job of that file.
void reportFailure(Run& run, int j) {
  Diagnostic d = run.io.first;
  if (j >= 0 && run.jobs.jobs[j].job.line > 0) {
    d.source = kConfigName;
    d.sourceLine = run.jobs.jobs[j].job.line;
  }
  writeDiagnostic(run.program, d, lineEndBeforeDiagnostic(run.io.console));
  lineEndedElsewhere(run.io.console);
}

// A check's report of each failure it goes on past; the console first, so
// that the line follows what it showed.
void reportGoingOn(void* context, const Diagnostic&) {
  Run& run = *static_cast<Run*>(context);
  (void)flushConsole(run.io.console);
  reportFailure(run, run.checkedJob);
  if (run.checkedJob >= 0) {
    run.jobs.jobs[run.checkedJob].failed = true;
  } else {
    run.checkFailed = true;
  }
}

// Ends job j as failed. Its failure is its own: reported, then forgotten so
// that the next job starts clean.
void failJob(Run& run, int j) {
  reportFailure(run, j);
  run.jobs.jobs[j].failed = true;
  clearFailure(run.io);
}

int endRun(Run& run) {
  // A new history that was not written goes; the lock is let go, and so is
  // every bulletin's place still held.
  if (History* history = historyOf(run)) closeHistory(*history);
  for (int j = 0; j < run.jobs.count; ++j) releaseBulletinPlace(run.jobs.jobs[j].bulletin.place);
  // The console first, so that a diagnostic follows whatever it still held.
  (void)closeConsole(run.io.console);
  if (failed(run.io)) reportFailure(run, -1);
  if (run.io.broken) return kExitBreak;
  if (failed(run.io) || run.checkFailed) return kExitFailure;
  for (int j = 0; j < run.jobs.count; ++j) {
    if (run.jobs.jobs[j].failed) return kExitFailure;
  }
  return kExitSuccess;
}

// A run that ends before its bulletins are committed looks for a break once
// more, failure or not, so that a break is never lost.
int endBeforeCommit(Run& run) {
  testBreak(run.io);
  return endRun(run);
}

// Every directory that --drive maps a drive to must be one: a usage error
// otherwise, before anything is opened.
bool drivesMapped(Run& run, const CommandLine& line) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string_view directory = mappedDrive(line.drives, letter);
    if (directory.empty() || namesDirectory(directory)) continue;
    const char drive[2] = {letter, ':'};
    LongText written = makeText<kLongTextCapacity>(std::string_view(drive, 2));
    append(written, directory);
    (void)reportUsageError(run.program, usageError("no directory for the drive", view(written)));
    return false;
  }
  return true;
}

// One line of warning of `file` (at its `line`, when not 0), after the
// job's line of KIV.CFG when it is a job of that file.
void warn(const Run& run, std::string_view file, int line, const Job* job,
          std::string_view reason) {
  Diagnostic d;
  assign(d.file, file);
  d.line = line;
  assign(d.reason, reason);
  if (job != nullptr && job->line > 0) {
    d.source = kConfigName;
    d.sourceLine = job->line;
  }
  writeDiagnostic(run.program, d, lineEndBeforeDiagnostic(run.io.console));
}

// Text after the end-of-text mark of a board's file is ignored, as DOS
// ignored it; one line says so.
void warnOfTextAfterMark(const Run& run, std::string_view name) {
  if (!run.text.textAfterMark || run.io.broken) return;
  warn(run, name, run.text.lineEnds + 1, nullptr,
       "warning: the text after the end-of-text mark (0x1A) is ignored");
}

// A bulletin that a run which was killed left torn is put back first,
// whatever this run does next: each job's path is walked here, once.
void restoreBulletins(Run& run) {
  for (int j = 0; j < run.jobs.count; ++j) {
    JobRun& r = run.jobs.jobs[j];
    const std::string_view path = view(r.job.bulletinPath);
    if (namesStandardOutput(path) || r.job.ambiguousLength > 0 || path.size() >= kPathCapacity) {
      continue;
    }
    if (!r.bulletin.place.found) findBulletinPlace(path, r.bulletin.place);
    restoreLeftWrites(r.bulletin.place.held);
  }
}

// Every job of a period fails by the history's failure.
void failPeriodJobs(Run& run) {
  for (int j = 0; j < run.jobs.count; ++j) {
    if (run.jobs.jobs[j].failed || !ranksPeriod(run.jobs.jobs[j].job)) continue;
    noteHistoryFailure(run.io, run.history[0]);
    failJob(run, j);
  }
}

bool everyJobFailed(const Run& run) {
  for (int j = 0; j < run.jobs.count; ++j) {
    if (!run.jobs.jobs[j].failed) return false;
  }
  return true;
}

// Every job's table, empty, for its count of ranks.
void clearTables(Run& run) {
  for (int j = 0; j < run.jobs.count; ++j) {
    JobRun& r = run.jobs.jobs[j];
    r.table.rankCount = r.job.rankCount;
    clear(r.table);
  }
}

// The jobs of a period, as the history serves them.
int periodJobs(Run& run, PeriodJob* list) {
  int count = 0;
  for (int j = 0; j < run.jobs.count; ++j) {
    JobRun& r = run.jobs.jobs[j];
    if (!ranksPeriod(r.job)) continue;
    list[count++] = PeriodJob{r.job.options.period, r.job.spec->blockRule, &r.table, &r.period};
  }
  return count;
}

// Before the scan, for a run with a job of a period: the history read, and
// what each job of a period ranks.
void openPeriods(Run& run) {
  PeriodJob list[kMaxJobs];
  const int count = periodJobs(run, list);
  if (count == 0) return;
  const HistoryNames names{kConfigName, kHistoryName, kHistoryBackupName,
                           knownMissing(run.board.files, kHistoryName),
                           knownMissing(run.board.files, kHistoryBackupName)};
  openHistory(run.history[0], run.io, run.program, names, runDate(run), list, count);
}

// A run that keeps the history takes no date after today: the history's
// periods would move there, and nothing would roll over until the calendar
// caught up. A check writes nothing, and takes any date.
bool refuseDateToCome(Run& run, const CommandLine& line) {
  if (run.check || !line.dateGiven) return false;
  bool periods = false;
  for (int j = 0; j < run.jobs.count; ++j) periods = periods || ranksPeriod(run.jobs.jobs[j].job);
  if (!periods || dateKey(line.date) <= dateKey(localDate())) return false;
  char date[10];
  formatDate(line.date, date);
  Diagnostic d;
  d.reason = formatReason(
      "--date=%.10s lies after today, and a run that keeps KIVHIST.DAT takes no later date "
      "(--check takes any, and writes nothing)",
      date);
  (void)flushConsole(run.io.console);
  writeDiagnostic(run.program, d, lineEndBeforeDiagnostic(run.io.console));
  lineEndedElsewhere(run.io.console);
  return true;
}

void rankPeriodsOfHistory(Run& run) {
  PeriodJob list[kMaxJobs];
  const int count = periodJobs(run, list);
  if (History* history = historyOf(run)) rankPeriods(*history, list, count, run.board.exclusions);
}

void scan(Run& run) {
  ScanTarget targets[kMaxJobs];
  int count = 0;
  for (int j = 0; j < run.jobs.count; ++j) {
    JobRun& r = run.jobs.jobs[j];
    // A period with nothing to count yet ranks nobody; a last period's list
    // may come from the history alone, after the scan.
    if (r.failed || r.period.source == PeriodSource::Nobody ||
        r.period.source == PeriodSource::Snapshots) {
      continue;
    }
    const int base = r.period.source == PeriodSource::Scan ? r.period.scanBase : kOwnCounters;
    targets[count++] = ScanTarget{r.job.spec->blockRule, &r.table, base};
  }
  if (!openUserFile(run.io, run.users, view(userFilePath(run.board.dataPath)))) return;
  hintAtDataPath(run.io, run.board.dataPath);
  const History* history = historyOf(run);
  run.userFileChanged = scanUsers(run.io, run.users, run.board.exclusions, targets, count,
                                  history ? basesOfScan(*history) : nullptr,
                                  history ? copyOfScan(*history) : nullptr);
}

// Two line ends close the line of dots; kiv heads each ranking with its job,
// whose bulletin path is shown as its job line writes it, escaped as a
// diagnostic shows it.
void showListing(Run& run) {
  writeConsole(run.io, "\r\n");
  for (int j = 0; j < run.jobs.count && !run.io.broken; ++j) {
    const Job& job = run.jobs.jobs[j].job;
    if (run.jobs.jobs[j].failed) continue;
    writeConsole(run.io, "\r\n");
    if (run.jobsFromConfig) {
      static char shown[kEscapedByteSize * kPathCapacity];
      const std::size_t n = escapeName(view(job.writtenPath), shown, sizeof shown);
      writeConsole(run.io, job.spec->program);
      writeConsole(run.io, " > ");
      writeConsole(run.io, std::string_view(shown, n));
      writeConsole(run.io, "\r\n");
    }
    listRankingLines(run.io, run.jobs.jobs[j].table);
  }
}

void feedPage(void* terminal, std::string_view bytes) {
  feedTerminal(*static_cast<Terminal*>(terminal), bytes);
}

// The job's templates; a template of empty ranks that the run's listing of
// its directory did not find is not looked for once more. A job of a period
// has its period's fields in its header and footer.
BulletinTemplates jobTemplates(Run& run, const Job& job) {
  BulletinTemplates templates = templatesOf(templateStem(job));
  templates.emptyRanksMissing = knownMissing(run.board.files, view(templates.emptyRanks));
  templates.store = &run.templates;
  if (ranksPeriod(job)) {
    run.fields = periodFieldsOf(job.options.period, runDate(run));
    templates.fields = &run.fields;
  }
  return templates;
}

// A page's table is named after its list: what it ranks by, and its period.
LongText pageCaption(const Job& job) {
  LongText caption = makeText<kLongTextCapacity>("Top users by ");
  append(caption, measureOf(*job.spec));
  const PeriodChoice period = job.options.period;
  if (period.kind == PeriodKind::Day) {
    append(caption, period.last ? ", yesterday" : ", today");
  } else if (period.kind != PeriodKind::None) {
    append(caption, period.last ? ", last " : ", this ");
    append(caption, periodName(period.kind));
  }
  return caption;
}

// A page's table: the ranks of the job's ranking that a user fills, as the
// console lists them, each value as the bulletin shows it.
struct PageRanks {
  PageRow rows[kTablePositions];
  ShortText<kShownValueCapacity> values[kTablePositions];
  int count = 0;
};

void rankPage(const JobRun& r, PageRanks& ranks) {
  ranks.count = 0;
  for (int p = 1; p <= r.table.rankCount; ++p) {
    const RankEntry& entry = at(r.table, p);
    if (!holdsUser(entry)) continue;
    ShortText<kShownValueCapacity>& value = ranks.values[ranks.count];
    value = shownValue(entry.value, r.job.spec->valueFormat);
    ranks.rows[ranks.count++] = PageRow{p, view(entry.name), view(value)};
  }
}

// Job j's web page or text: its bulletin, composed as ever, goes into the
// terminal as it comes, then what the terminal shows goes where the bulletin
// would. A page is titled as the job's title= says, else with the file's
// name, or on standard output with the program's.
void composeOnTerminal(Run& run, int j, std::string_view path) {
  JobRun& r = run.jobs.jobs[j];
  const Job& job = r.job;
  BulletinFile& bulletin = r.bulletin;
  ComposedPage& made = run.pages[0];
  Terminal& page = made.page;
  startTerminal(page);
  openTextSink(made.composed, bulletin.path, feedPage, &page);
  composeBulletin(run.io, run.text, jobTemplates(run, job), job.spec->valueFormat, r.table,
                  made.composed, r.warnings);
  closeTextOut(run.io, made.composed);
  if (failed(run.io)) return;
  // Named as the bulletin, even when it is composed elsewhere.
  if (page.overflowed) {
    noteFailure(run.io, bulletin.path, kPageTooLong);
    return;
  }
  if (job.options.format == BulletinFormat::Text) {
    writePlainText(run.io, page, job.options.encoding, run.bulletinOut);
    return;
  }
  PageText text;
  if (job.options.title.length > 0) {
    text.title = view(job.options.title);
    // A job line's title is the board's text, a command line's the system's.
    text.titleBytes = job.line > 0 ? TitleBytes::CodePage437 : TitleBytes::System;
  } else {
    text.title = path.empty() ? job.spec->program : pageTitle(path);
  }
  const LongText caption = pageCaption(job);
  text.caption = view(caption);
  PageRanks ranks;
  rankPage(r, ranks);
  text.rows = ranks.rows;
  text.rowCount = ranks.count;
  writePage(run.io, page, text, run.bulletinOut);
}

// Job j's bulletin, as the ANSI bytes, their web page or text, or its
// ranking's data, into its bulletin's output.
void composeInto(Run& run, int j, std::string_view path) {
  JobRun& r = run.jobs.jobs[j];
  const Job& job = r.job;
  switch (job.options.format) {
    case BulletinFormat::Html:
    case BulletinFormat::Text:
      composeOnTerminal(run, j, path);
      return;
    case BulletinFormat::Json:
      writeRankingJson(run.io,
                       RankingFacts{job.spec->program, measureOf(*job.spec), job.spec->valueFormat,
                                    job.options.period, runDate(run)},
                       r.table, run.bulletinOut);
      return;
    case BulletinFormat::Ans:
      break;
  }
  composeBulletin(run.io, run.text, jobTemplates(run, job), job.spec->valueFormat, r.table,
                  run.bulletinOut, r.warnings);
}

// The job's bulletin path; empty for standard output.
std::string_view outputPath(const Job& job) {
  return namesStandardOutput(view(job.bulletinPath)) ? "" : view(job.bulletinPath);
}

// Whether the job's bulletin may go to `path`: a path that matches several
// files when case is ignored, or one that names a board file, fails the job.
// The path is walked here, unless KIV.CFG's reading walked it already.
bool pathAllowed(Run& run, JobRun& r, std::string_view path) {
  if (r.job.ambiguousLength > 0) {
    noteStatus(run.io, path.substr(0, r.job.ambiguousLength), Status{Fault::Ambiguous, 0});
    return false;
  }
  if (path.empty()) return true;
  BulletinPlace& place = r.bulletin.place;
  if (!place.found) findBulletinPlace(path, place);
  return !refuseBoardFile(run.io, run.board.files, path, place.held);
}

// What each format is called, the endings of the names that say it, and
// what a check counts of it.
struct FormatNames {
  std::string_view what;    // in a warning
  std::string_view called;  // what a name says it holds
  std::string_view endings[2];
  std::string_view counted[2];  // one, several: what a check says a run would write
};
constexpr FormatNames kFormatNames[] = {
    {"a bulletin (format=ans)", "a bulletin", {".ans", ".asc"}, {"bulletin", "bulletins"}},
    {"a web page (format=html)", "a web page", {".htm", ".html"}, {"page", "pages"}},
    {"plain text (format=txt)", "plain text", {".txt", ""}, {"text file", "text files"}},
    {"JSON data (format=json)", "JSON data", {".json", ""}, {"data file", "data files"}},
};

const FormatNames& namesOf(BulletinFormat format) { return kFormatNames[static_cast<int>(format)]; }

// Whether `path` ends in one of the format's endings, whatever its case.
bool namedAs(std::string_view path, const FormatNames& format) {
  for (const std::string_view ending : format.endings) {
    if (!ending.empty() && path.size() >= ending.size() &&
        sameIgnoringCase(path.substr(path.size() - ending.size()), ending)) {
      return true;
    }
  }
  return false;
}

// A file whose name says another format is written as its own format says;
// one line says that the two disagree. A bulletin may be named as text, as
// boards have long named them.
void warnOfNameAndFormat(const Run& run, const JobRun& r, std::string_view path) {
  if (path.empty()) return;
  const BulletinFormat format = r.job.options.format;
  for (const BulletinFormat other :
       {BulletinFormat::Ans, BulletinFormat::Html, BulletinFormat::Text, BulletinFormat::Json}) {
    if (other == format || !namedAs(path, namesOf(other)) ||
        (format == BulletinFormat::Ans && other == BulletinFormat::Text)) {
      continue;
    }
    LongText line = makeText<kLongTextCapacity>("warning: ");
    append(line, namesOf(format).what);
    append(line, " in a file named as ");
    append(line, namesOf(other).called);
    warn(run, path, 0, &r.job, view(line));
    return;
  }
}

// A bulletin path of the command line is the system's: where a backslash
// does not separate, one line says that it is a letter of the name.
void warnOfBackslash(const Run& run, const JobRun& r, std::string_view path) {
  if (r.job.line > 0 || isPathSeparator('\\') || path.find('\\') == std::string_view::npos) {
    return;
  }
  warn(run, path, 0, nullptr,
       "warning: a backslash is a letter of the name on this system, not a separator ('/' is)");
}

// Writes job j's bulletin to where it waits for its commit, or in place.
void composeJob(Run& run, int j) {
  JobRun& r = run.jobs.jobs[j];
  BulletinFile& bulletin = r.bulletin;
  const std::string_view path = outputPath(r.job);
  if (pathAllowed(run, r, path)) {
    openBulletin(run.io, bulletin, run.bulletinOut, path, path.size() < kPathCapacity,
                 run.standardOutputOpen);
    composeInto(run, j, path);
    closeBulletin(run.io, bulletin, run.bulletinOut);
    // What its name says is told of a bulletin that will be written.
    if (!failed(run.io)) {
      warnOfNameAndFormat(run, r, path);
      warnOfBackslash(run, r, path);
    }
  }
  if (failed(run.io) && !run.io.broken) {
    discardBulletin(bulletin);
    failJob(run, j);
  }
}

// A check of job j: everything that writing its bulletin would find wrong,
// each failure reported on its own, nothing written.
void checkJob(Run& run, int j) {
  JobRun& r = run.jobs.jobs[j];
  BulletinFile& bulletin = r.bulletin;
  const std::string_view path = outputPath(r.job);
  run.checkedJob = j;
  if (pathAllowed(run, r, path)) {
    warnOfNameAndFormat(run, r, path);
    warnOfBackslash(run, r, path);
    checkBulletin(run.io, bulletin, path, path.size() < kPathCapacity, run.standardOutputOpen);
  }
  (void)goOnPastFailure(run.io);
  openNoBulletin(bulletin, run.bulletinOut, path);
  composeInto(run, j, path);
  closeBulletin(run.io, bulletin, run.bulletinOut);
  (void)goOnPastFailure(run.io);
  if (!run.io.broken) writeTemplateWarnings(run.program, r.warnings, kConfigName, r.job.line);
  run.checkedJob = -1;
}

// The board's files, every template stem of the run's among them, found
// once in a run: as soon as the jobs are known, so that what the listing
// found missing is not looked for again, and at the latest before the scan
// where the history is written, else before the bulletins. `userFileRead` is
// the user file the scan read, when known. Too many stems fail the run only
// where the files are needed (`needed`).
bool findRunBoardFiles(Run& run, const FileId& userFileRead, bool needed = true) {
  if (run.board.filesFound) {
    run.board.files.userFileRead = userFileRead;
    return true;
  }
  TemplateStems stems = run.board.configStems;
  for (int j = 0; j < run.jobs.count; ++j) {
    const Job& job = run.jobs.jobs[j].job;
    if (job.options.templates.length > 0 && !addTemplateStem(stems, view(job.options.templates))) {
      if (needed) noteFailure(run.io, kConfigName, kTooManyStems);
      return false;
    }
  }
  findBoardFiles(run.board.dataPath, userFileRead, stems, run.board.files);
  run.board.filesFound = true;
  // Templates that the listing found to be regular files are read in one call.
  run.templates.context = &run.board.files;
  run.templates.knownRegular = [](const void* files, std::string_view name) {
    return knownRegular(*static_cast<const BoardFiles*>(files), name);
  };
  return true;
}

// The history is written as a bulletin is, through one walk of its path,
// and refused as a bulletin would be: a link may not lead to another of the
// board's files, nor out of the board's directory to a file yet to be made.
// A check asks whether it could be written instead.
void prepareHistoryWrite(Run& run) {
  History* history = historyOf(run);
  if (history == nullptr || !historyChanges(*history)) return;
  if (!findRunBoardFiles(run, FileId{})) return;
  // Far too large for a small stack; a run writes one history.
  static HeldPlace place;
  holdPlace(view(history->name), place);
  const std::string_view refusal = historyLinkRefusal(run.board.files, place);
  if (!refusal.empty()) {
    refuseHistory(*history, refusal);
  } else if (run.check) {
    checkHistoryWrite(*history, run.io, place);
    (void)goOnPastFailure(run.io);
  } else {
    startHistoryWrite(*history, place);
  }
  releasePlace(place);
}

// A check that found nothing says so on the console, with what a run would
// write, so that a good check is told from one that showed nothing.
void sayAllIsWell(Run& run) {
  if (failed(run.io) || run.checkFailed || run.io.broken) return;
  int counts[std::size(kFormatNames)] = {};
  for (int j = 0; j < run.jobs.count; ++j) {
    const JobRun& r = run.jobs.jobs[j];
    if (r.failed) return;
    ++counts[static_cast<int>(r.job.options.format)];
  }
  // "3 bulletins", then each other kind written, the last after "and".
  LongText line = makeText<kLongTextCapacity>("the check found nothing wrong: a run would write ");
  int others = 0;
  for (std::size_t k = 1; k < std::size(counts); ++k) others += counts[k] > 0 ? 1 : 0;
  for (std::size_t k = 0; k < std::size(counts); ++k) {
    if (k > 0 && counts[k] == 0) continue;
    if (k > 0) append(line, --others == 0 ? " and " : ", ");
    append(line, view(formatReason("%d ", counts[k])));
    append(line, kFormatNames[k].counted[counts[k] == 1 ? 0 : 1]);
  }
  append(line, "\r\n");
  writeConsole(run.io, view(line));
}

// Every bulletin is composed before any replaces its old one.
void composeBulletins(Run& run) {
  // The bulletins must never take the place of the board's files, those the
  // run reads among them.
  if (!findRunBoardFiles(run, run.users.opened.id)) return;
  for (int j = 0; j < run.jobs.count && !run.io.broken; ++j) {
    if (run.jobs.jobs[j].failed) continue;
    if (run.check) {
      checkJob(run, j);
    } else {
      composeJob(run, j);
    }
    testBreak(run.io);
  }
}

void commitBulletins(Run& run) {
  // The last look for a break: once the first bulletin has taken its old
  // one's place, the others follow whatever comes, so that a run leaves all
  // of its bulletins or none.
  testBreak(run.io);
  if (run.io.broken) {
    for (int j = 0; j < run.jobs.count; ++j) discardBulletin(run.jobs.jobs[j].bulletin);
    return;
  }
  // The bulletins are committed together: each compared with the file it
  // replaces first, so that an unchanged one is left alone, and the syncs
  // of the others overlapping; their directories are synced last, each once.
  BulletinFile* list[kMaxJobs];
  int jobOf[kMaxJobs];
  int count = 0;
  for (int j = 0; j < run.jobs.count; ++j) {
    if (run.jobs.jobs[j].failed) continue;
    list[count] = &run.jobs.jobs[j].bulletin;
    jobOf[count++] = j;
  }
  Status committed[kMaxJobs];
  Status synced[kMaxJobs];
  commitBulletins(list, count, committed);
  finishBulletins(list, count, synced);
  for (int i = 0; i < count; ++i) {
    const Status outcome = ok(committed[i]) ? synced[i] : committed[i];
    if (!ok(outcome)) noteBulletinFailure(run.io, *list[i], outcome);
    if (failed(run.io) && !run.io.broken) {
      failJob(run, jobOf[i]);
    } else if (!run.io.broken) {
      // Warnings concern a bulletin that was written.
      const JobRun& written = run.jobs.jobs[jobOf[i]];
      writeTemplateWarnings(run.program, written.warnings, kConfigName, written.job.line);
    }
  }
  if (run.userFileChanged && !run.io.broken) {
    Diagnostic warning;
    assign(warning.file, view(run.users.name));
    assign(warning.reason, kUserFileChanged);
    writeDiagnostic(run.program, warning, lineEndBeforeDiagnostic(run.io.console));
  }
}

}  // namespace

int driveRun(Run& run, const CommandLine& line) {
  installBreakHandler();
  const StandardStreams streams = claimStandardStreams();
  run.standardOutputOpen = streams.output;
  run.check = line.check;
  run.date = line.date;
  run.dateKnown = line.dateGiven;
  if (run.check) run.io.goingOn = FailureReport{reportGoingOn, &run};
  if (!enterDirectory(run.io, line)) return endRun(run);
  if (!drivesMapped(run, line)) return kExitUsage;
  openRunConsole(run.io, line, streams.error);

  const bool configured = readBoardConfig(run.io, run.text, run.board.dataPath,
                                          run.jobsFromConfig ? &run.jobs : nullptr,
                                          &run.board.configStems, &line.drives);
  (void)goOnPastFailure(run.io);
  if (silenced(run.io)) return endBeforeCommit(run);
  warnOfTextAfterMark(run, kConfigName);
  if (!run.check) restoreBulletins(run);
  (void)findRunBoardFiles(run, FileId{}, false);
  if (knownMissing(run.board.files, kExclusionName)) {
    run.board.exclusions.count = 0;
  } else {
    loadExclusions(run.io, run.text, kExclusionName, run.board.exclusions);
  }
  warnOfTextAfterMark(run, kExclusionName);
  (void)goOnPastFailure(run.io);
  if (silenced(run.io)) return endBeforeCommit(run);
  clearTables(run);
  // A check without the data path has no user file to scan; it still checks
  // every job.
  bool listed = false;
  if (configured && refuseDateToCome(run, line)) {
    (void)endRun(run);
    return kExitUsage;
  }
  if (configured) {
    openPeriods(run);
    (void)goOnPastFailure(run.io);
    if (silenced(run.io)) return endBeforeCommit(run);
    if (historyBroken(run)) failPeriodJobs(run);
    if (everyJobFailed(run)) return endBeforeCommit(run);
    // A check reads the history and writes nothing, but asks whether it
    // could be written.
    prepareHistoryWrite(run);
    (void)goOnPastFailure(run.io);
    if (historyBroken(run)) failPeriodJobs(run);
    if (everyJobFailed(run)) return endBeforeCommit(run);
    scan(run);
    if (!silenced(run.io)) {
      rankPeriodsOfHistory(run);
      if (historyBroken(run)) failPeriodJobs(run);
    }
    listed = !goOnPastFailure(run.io);
  }
  if (!run.io.broken && listed) showListing(run);
  // The operator sees every ranking while the bulletins are written.
  flushConsoleNow(run.io);
  if (silenced(run.io)) return endBeforeCommit(run);

  composeBulletins(run);
  flushConsoleNow(run.io);
  if (silenced(run.io)) {
    // The console failed, or a break came, before any bulletin was replaced.
    for (int j = 0; j < run.jobs.count; ++j) discardBulletin(run.jobs.jobs[j].bulletin);
    return endBeforeCommit(run);
  }
  if (run.check) {
    sayAllIsWell(run);
    return endBeforeCommit(run);
  }
  commitBulletins(run);
  // The history last, once the bulletins stand; a failure to write it is the
  // run's, and leaves it as it was, so that the next run rolls over again.
  if (History* history = historyOf(run); history != nullptr && !run.io.broken) {
    writeHistory(*history, run.io, run.program);
  }
  return endRun(run);
}

}  // namespace kiv
