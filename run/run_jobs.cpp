#include "run/run_jobs.h"

#include "bulletin/bulletin.h"
#include "bulletin/bulletin_file.h"
#include "core/console_listing.h"
#include "core/console_output.h"
#include "core/diagnostic.h"
#include "core/exclusion_list.h"
#include "core/record_file.h"
#include "core/user_scan.h"
#include "platform/arguments.h"
#include "platform/break_signal.h"
#include "platform/process.h"
#include "run/board_files.h"
#include "run/command_line.h"
#include "run/job_list.h"
#include "run/usage_text.h"

namespace kiv {

namespace {

constexpr std::string_view kProgram = "kiv";

// Everything one run of kiv owns.
struct JobsRun {
  IoState io;
  LongText dataPath;
  ExclusionList exclusions;
  JobList jobs;
  RankTable tables[kMaxJobs];
  bool jobFailed[kMaxJobs] = {};
  RecordFile users;
  TextIn text;
  BoardFiles board;  // the files that no job's bulletin may name
  BulletinFile bulletins[kMaxJobs];
  TemplateWarnings warnings[kMaxJobs];
};

void reportFailure(const IoState& io, int jobLine) {
  if (jobLine == 0) {
    writeFailureDiagnostic(kProgram, io);
    return;
  }
  // A job's failure names its line of KIV.CFG, then the file at fault.
  LongText reason = makeText<kLongTextCapacity>(view(io.first.file));
  append(reason, ": ");
  append(reason, describeFailure(io.first.failure));
  writeDiagnostic(kProgram, kConfigName, jobLine, view(reason));
}

void showJobs(JobsRun& run) {
  writeConsole(run.io, "\r\n");
  for (int j = 0; j < run.jobs.count && !run.io.broken; ++j) {
    const Job& job = run.jobs.jobs[j];
    writeConsole(run.io, "\r\n");
    writeConsole(run.io, job.spec->program);
    writeConsole(run.io, " > ");
    writeConsole(run.io, view(job.bulletinPath));
    writeConsole(run.io, "\r\n");
    listRankingLines(run.io, run.tables[j]);
  }
}

// Ends job j as failed. Its failure is its own: reported, then cleared so that
// the next job starts clean.
void failJob(JobsRun& run, int j) {
  reportFailure(run.io, run.jobs.jobs[j].line);
  run.jobFailed[j] = true;
  run.io.ioError = Failure{};
  run.io.first = IoFailure{};
}

// Writes job j's bulletin to its temporary file, or in place.
void composeJob(JobsRun& run, int j, bool standardOutputOpen) {
  const Job& job = run.jobs.jobs[j];
  const std::string_view stem = job.spec->stem;
  BulletinFile& bulletin = run.bulletins[j];
  const std::string_view path = view(job.bulletinPath) == "-" ? "" : view(job.bulletinPath);
  if (!refuseBoardFile(run.io, run.board, path)) {
    openBulletin(run.io, bulletin, path, true, standardOutputOpen);
    composeBulletin(run.io, run.text, stem, job.spec->valueFormat, run.tables[j], bulletin.out,
                    run.warnings[j]);
    closeBulletin(run.io, bulletin);
  }
  if (failed(run.io) && !run.io.broken) {
    commitBulletin(run.io, bulletin);  // removes the temporary file
    failJob(run, j);
  }
}

}  // namespace

int runJobs(int givenCount, const char* const* givenValues) {
  const Arguments arguments = programArguments(givenCount, givenValues);
  const ParsedCommandLine parsed = parseCommandLine(arguments.count, arguments.values, {0, false});
  if (!parsed.ok) return reportUsageError(kProgram, parsed.error);
  const CommandLine& line = parsed.line;
  // Far larger than a small stack limit allows, so never on the stack; a
  // process makes one run.
  static JobsRun run;
  if (line.help || line.version) {
    const UsageText u = line.help ? jobsUsageText() : jobsVersionText();
    if (writeInformation(run.io, std::string_view(u.text, u.length))) return kExitSuccess;
    reportFailure(run.io, 0);
    return kExitFailure;
  }
  installBreakHandler();
  const StandardStreams streams = claimStandardStreams();
  if (!enterDirectory(run.io, line)) {
    reportFailure(run.io, 0);
    return kExitFailure;
  }
  openRunConsole(run.io, line, streams.error);

  JobListError listError;
  const bool listed = loadJobList(run.io, run.text, run.dataPath, run.jobs, listError);
  if (!failed(run.io) && !listed) {
    writeDiagnostic(kProgram, kConfigName, listError.line, view(listError.reason));
    (void)closeConsole(run.io.console);
    return kExitFailure;
  }
  loadExclusions(run.io, run.text, run.exclusions);

  ScanTarget targets[kMaxJobs];
  for (int j = 0; j < run.jobs.count; ++j) {
    run.tables[j].rankCount = run.jobs.jobs[j].rankCount;
    clear(run.tables[j]);
    targets[j] = ScanTarget{run.jobs.jobs[j].spec->blockRule, &run.tables[j]};
  }
  scanUsers(run.io, run.users, run.dataPath, run.exclusions, targets, run.jobs.count);
  if (!run.io.broken) showJobs(run);
  flushConsoleNow(run.io);
  // A failure of the whole run, or a break before the bulletins, writes none.
  if (failed(run.io) || run.io.broken) {
    if (failed(run.io)) reportFailure(run.io, 0);
    (void)closeConsole(run.io.console);
    return run.io.broken ? kExitBreak : kExitFailure;
  }

  findBoardFiles(view(run.dataPath), run.users.id, run.board);
  // Every bulletin is composed before any replaces its old one.
  for (int j = 0; j < run.jobs.count && !run.io.broken; ++j) {
    composeJob(run, j, streams.output);
    testBreak(run.io);
  }
  flushConsoleNow(run.io);
  if (failed(run.io) || run.io.broken) {
    // The console failed, or a break came, before any bulletin was replaced.
    if (failed(run.io)) reportFailure(run.io, 0);
    for (int j = 0; j < run.jobs.count; ++j) commitBulletin(run.io, run.bulletins[j]);
    (void)closeConsole(run.io.console);
    return run.io.broken ? kExitBreak : kExitFailure;
  }

  // The new bulletins start on their way to the disk together, so that each
  // commit's wait overlaps the others'; the directories are synced last, once
  // every rename is made.
  for (int j = 0; j < run.jobs.count; ++j) {
    if (!run.jobFailed[j]) startBulletinSync(run.bulletins[j]);
  }
  for (int j = 0; j < run.jobs.count; ++j) {
    if (run.jobFailed[j]) continue;
    // After a break the bulletins already replaced stay; the one in hand and
    // the rest keep their old contents.
    commitBulletin(run.io, run.bulletins[j], DirectorySync::Later);
    if (failed(run.io) && !run.io.broken) {
      failJob(run, j);
    } else if (!run.io.broken) {
      // Warnings concern a bulletin that was written.
      writeTemplateWarnings(kProgram, run.warnings[j]);
    }
  }
  for (int j = 0; j < run.jobs.count; ++j) {
    finishBulletin(run.io, run.bulletins[j]);
    if (failed(run.io)) failJob(run, j);
  }
  (void)closeConsole(run.io.console);
  if (run.io.broken) return kExitBreak;
  for (int j = 0; j < run.jobs.count; ++j) {
    if (run.jobFailed[j]) return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace kiv
