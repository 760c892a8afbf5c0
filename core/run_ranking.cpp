#include "core/run_ranking.h"

#include "bulletin/bulletin.h"
#include "core/console_listing.h"
#include "core/rank_count.h"
#include "core/run_state.h"
#include "core/usage_text.h"
#include "core/user_scan.h"
#include "platform/break_signal.h"
#include "platform/process.h"

namespace kiv {

namespace {

int endRun(Run& run) {
  // Warnings concern a bulletin that was written; a failure keeps its one line.
  if (!silenced(run.io)) writeTemplateWarnings(run.spec->program, run.warnings);
  if (run.io.ioError != 0) {
    writeDiagnostic(run.spec->program, view(run.io.first.file), run.io.first.line,
                    describeFailure(run.io.first.code));
  }
  if (run.io.broken) return kExitBreak;
  return run.io.ioError != 0 ? kExitFailure : kExitSuccess;
}

}  // namespace

int runRanking(const MetricSpec& spec, int argc, const char* const* argv) {
  // Nobody names a bulletin "--help"; no other option exists.
  const std::string_view first = argc >= 2 ? argv[1] : "";
  if (first == "--help" || first == "--version") {
    const UsageText u = first == "--help" ? usageText(spec) : versionText(spec);
    writeStandardOutput(std::string_view(u.text, u.length));
    return kExitSuccess;
  }
  Run run;
  run.spec = &spec;

  installBreakHandler();
  const StandardStreams streams = claimStandardStreams();
  run.standardOutputOpen = streams.output;
  openConsole(run.io.console, streams.error);

  const int arguments = argc - 1;
  if (arguments >= 1) run.bulletinPathFits = assignWhole(run.bulletinPath, argv[1]);
  run.table.rankCount = parseRankCount(arguments, arguments >= 2 ? argv[2] : "");
  clear(run.table);

  loadConfig(run);
  scanUsers(run);
  if (!run.io.broken) listRanking(run);
  if (run.io.broken) {
    (void)closeConsole(run.io.console);
    return endRun(run);
  }
  // The operator sees the whole ranking while the bulletin is written.
  flushConsoleNow(run.io);
  composeBulletin(run);
  // A break that arrives while the bulletin is written is found here, at the
  // console's close: the run completes, bulletin included, and ends with 255.
  commitBulletin(run.io, run.bulletin);
  closeConsoleAtEnd(run.io);
  return endRun(run);
}

}  // namespace kiv
