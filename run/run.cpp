/*
 * Holds the two entry points that turn a command line into a Run and pass it to driveRun.
 * runRanking fills in a single job from its operands, while runJobs leaves the list empty for the
 * configuration to fill. Usage errors return before the Run is touched, and help or version text
 * is written without starting the driver.
 */
#include "run/run.h"

#include <cstdint>
#include <string_view>

#include "core/diagnostic.h"
#include "platform/arguments.h"
#include "run/command_line.h"
#include "run/rank_count.h"
#include "run/run_driver.h"
#include "run/usage_text.h"

namespace kiv {

namespace {

// --help and --version: the text on standard output, or the failure to write it.
int writeUsage(Run& run, const UsageText& text) {
  if (writeInformation(run.io, std::string_view(text.text, text.length))) return kExitSuccess;
  writeDiagnostic(run.program, run.io.first);
  return kExitFailure;
}

}  // namespace

int runRanking(const MetricSpec& spec, int givenCount, const char* const* givenValues) {
  const Arguments arguments = programArguments(givenCount, givenValues);
  const ParsedCommandLine parsed =
      parseCommandLine(arguments.count, arguments.values, {kMaxOperands, true, true});
  if (!parsed.ok) return reportUsageError(spec.program, parsed.error);
  const CommandLine& line = parsed.line;
  const bool information = line.help || line.version;
  std::int32_t rankCount = kDefaultRankCount;
  // The count is not parsed when help or version is asked for, so a bad one cannot hide that text.
  if (!information && line.operandCount >= 2 && !parseRankCount(line.operands[1], rankCount)) {
    return reportUsageError(spec.program, usageError("invalid rank count", line.operands[1]));
  }
  // Far larger than a small stack limit allows, so never on the stack; a
  // process makes one run.
  static Run run;
  run.program = spec.program;
  if (information) return writeUsage(run, line.help ? usageText(spec) : versionText(spec));
  // `line` keeps its default of 0, which marks a job of the command line: the driver then names no
  // line of KIV.CFG in its diagnostics and takes the title as the system's text.
  Job& job = run.jobs.jobs[0].job;
  job.spec = &spec;
  job.rankCount = rankCount;
  job.options = line.jobOptions;
  // Without an operand the path stays empty, which means standard output.
  if (line.operandCount >= 1) assign(job.bulletinPath, line.operands[0]);
  run.jobs.count = 1;
  return driveRun(run, line);
}

int runJobs(int givenCount, const char* const* givenValues) {
  constexpr std::string_view kProgram = "kiv";
  const Arguments arguments = programArguments(givenCount, givenValues);
  const ParsedCommandLine parsed = parseCommandLine(arguments.count, arguments.values, {0, false});
  if (!parsed.ok) return reportUsageError(kProgram, parsed.error);
  const CommandLine& line = parsed.line;
  static Run run;
  run.program = kProgram;
  if (line.help || line.version) {
    return writeUsage(run, line.help ? jobsUsageText() : jobsVersionText());
  }
  // Makes driveRun hand run.jobs to readBoardConfig, and showListing head each ranking with its
  // program and path.
  run.jobsFromConfig = true;
  return driveRun(run, line);
}

}  // namespace kiv
