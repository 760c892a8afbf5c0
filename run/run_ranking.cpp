#include "run/run_ranking.h"

#include "bulletin/bulletin.h"
#include "bulletin/bulletin_file.h"
#include "core/console_listing.h"
#include "core/console_output.h"
#include "core/user_scan.h"
#include "platform/arguments.h"
#include "platform/break_signal.h"
#include "platform/process.h"
#include "run/rank_count.h"
#include "run/run_state.h"
#include "run/usage_text.h"

namespace kiv {

namespace {

int endRun(Run& run) {
  if (failed(run.io)) {
    writeDiagnostic(run.spec->program, view(run.io.first.file), run.io.first.line,
                    describeFailure(run.io.first.failure));
  }
  if (run.io.broken) return kExitBreak;
  return failed(run.io) ? kExitFailure : kExitSuccess;
}

// The bulletin must never take the place of a file that the run reads.
void writeBulletin(Run& run) {
  const std::string_view stem = run.spec->stem;
  FileId inputs[6] = {run.configId, run.users.id, run.exclusions.file};
  for (int part = 0; part < 3; ++part) {
    (void)identityOfFixedFile(view(templateName(stem, static_cast<char>('1' + part))),
                              inputs[3 + part]);
  }
  openBulletin(run.io, run.bulletin, view(run.bulletinPath), run.bulletinPathFits,
               run.standardOutputOpen, inputs, 6);
  composeBulletin(run.io, run.text, stem, run.spec->valueFormat, run.table, run.bulletin.out);
  closeBulletin(run.io, run.bulletin);
}

}  // namespace

int runRanking(const MetricSpec& spec, int givenCount, const char* const* givenValues) {
  const Arguments arguments = programArguments(givenCount, givenValues);
  const int argc = arguments.count;
  const char* const* argv = arguments.values;
  // Nobody names a bulletin "--help"; no other option exists.
  const std::string_view first = argc >= 2 ? argv[1] : "";
  if (first == "--help" || first == "--version") {
    const UsageText u = first == "--help" ? usageText(spec) : versionText(spec);
    writeStandardOutput(std::string_view(u.text, u.length));
    return kExitSuccess;
  }
  // Far larger than a small stack limit allows, so never on the stack; a
  // process makes one run.
  static Run run;
  run.spec = &spec;

  installBreakHandler();
  const StandardStreams streams = claimStandardStreams();
  run.standardOutputOpen = streams.output;
  openConsole(run.io.console, streams.error);

  const int given = argc - 1;
  if (given >= 1) run.bulletinPathFits = assignWhole(run.bulletinPath, argv[1]);
  run.table.rankCount = parseRankCount(given, given >= 2 ? argv[2] : "");
  clear(run.table);

  loadConfig(run.io, run.text, run.dataPath, run.configId);
  loadExclusions(run.io, run.text, run.exclusions);
  const ScanTarget target{spec.valueRule, &run.table};
  scanUsers(run.io, run.users, run.dataPath, run.exclusions, &target, 1);
  if (!run.io.broken) listRanking(run.io, run.table);
  if (run.io.broken) {
    (void)closeConsole(run.io.console);
    return endRun(run);
  }
  // The operator sees the whole ranking while the bulletin is written.
  flushConsoleNow(run.io);
  writeBulletin(run);
  // A break that arrives while the bulletin is written is found here, at the
  // console's close: the run completes, bulletin included, and ends with 255.
  commitBulletin(run.io, run.bulletin);
  closeConsoleAtEnd(run.io);
  return endRun(run);
}

}  // namespace kiv
