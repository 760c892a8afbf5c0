#include "run/run_ranking.h"

#include "bulletin/bulletin.h"
#include "bulletin/bulletin_file.h"
#include "core/console_listing.h"
#include "core/console_output.h"
#include "core/diagnostic.h"
#include "core/user_scan.h"
#include "platform/arguments.h"
#include "platform/break_signal.h"
#include "platform/process.h"
#include "run/board_files.h"
#include "run/command_line.h"
#include "run/rank_count.h"
#include "run/run_state.h"
#include "run/usage_text.h"

namespace kiv {

namespace {

int endRun(Run& run) {
  // Warnings concern a bulletin that was written; a failure keeps its one line.
  if (!silenced(run.io)) writeTemplateWarnings(run.spec->program, run.warnings);
  if (failed(run.io)) writeFailureDiagnostic(run.spec->program, run.io);
  if (run.io.broken) return kExitBreak;
  return failed(run.io) ? kExitFailure : kExitSuccess;
}

// The bulletin must never take the place of one of the board's files, those
// the run reads among them.
void writeBulletin(Run& run) {
  const std::string_view stem = run.spec->stem;
  if (!run.bulletinPath.empty()) {
    BoardFiles board;
    findBoardFiles(view(run.dataPath), run.users.id, board);
    if (refuseBoardFile(run.io, board, run.bulletinPath)) return;
  }
  const bool pathFits = run.bulletinPath.size() <= static_cast<std::size_t>(kLongTextCapacity);
  openBulletin(run.io, run.bulletin, run.bulletinPath, pathFits, run.standardOutputOpen);
  composeBulletin(run.io, run.text, stem, run.spec->valueFormat, run.table, run.bulletin.out,
                  run.warnings);
  closeBulletin(run.io, run.bulletin);
}

}  // namespace

int runRanking(const MetricSpec& spec, int givenCount, const char* const* givenValues) {
  const Arguments arguments = programArguments(givenCount, givenValues);
  // A command line that is not understood changes nothing at all.
  const ParsedCommandLine parsed =
      parseCommandLine(arguments.count, arguments.values, {kMaxOperands, true});
  if (!parsed.ok) return reportUsageError(spec.program, parsed.error);
  const CommandLine& line = parsed.line;
  const bool information = line.help || line.version;
  std::int32_t rankCount = kDefaultRankCount;
  if (!information && line.operandCount >= 2 && !parseRankCount(line.operands[1], rankCount)) {
    return reportUsageError(spec.program, usageError("invalid rank count", line.operands[1]));
  }
  // Far larger than a small stack limit allows, so never on the stack; a
  // process makes one run.
  static Run run;
  run.spec = &spec;
  if (information) {
    const UsageText u = line.help ? usageText(spec) : versionText(spec);
    if (writeInformation(run.io, std::string_view(u.text, u.length))) return kExitSuccess;
    return endRun(run);
  }

  installBreakHandler();
  const StandardStreams streams = claimStandardStreams();
  run.standardOutputOpen = streams.output;
  if (!enterDirectory(run.io, line)) return endRun(run);
  openRunConsole(run.io, line, streams.error);

  // "-" names standard output, as the empty path does.
  if (line.operandCount >= 1 && line.operands[0] != "-") run.bulletinPath = line.operands[0];
  run.table.rankCount = rankCount;
  clear(run.table);

  loadConfig(run.io, run.text, run.dataPath);
  loadExclusions(run.io, run.text, run.exclusions);
  const ScanTarget target{spec.blockRule, &run.table};
  scanUsers(run.io, run.users, run.dataPath, run.exclusions, &target, 1);
  if (!run.io.broken) listRanking(run.io, run.table);
  if (run.io.broken) {
    (void)closeConsole(run.io.console);
    return endRun(run);
  }
  // The operator sees the whole ranking while the bulletin is written.
  flushConsoleNow(run.io);
  writeBulletin(run);
  flushConsoleNow(run.io);
  // A break found up to the commit keeps the earlier bulletin and ends with
  // 255; one that arrives later finds the run complete.
  commitBulletin(run.io, run.bulletin);
  (void)closeConsole(run.io.console);
  return endRun(run);
}

}  // namespace kiv
