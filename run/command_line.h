// The command line of the programs: options before the first operand, then
// the operands.
//
//   -q, --quiet                 no console output at all
//   --check                     the whole run up to the bulletins, writing none
//   -C DIR, --directory=DIR     the run works in DIR (also -CDIR, --directory DIR)
//   --date=YYYY-MM-DD           the run's date, instead of today's
//   --drive=L:DIR               the DOS drive L (a letter, either case) is
//                               the directory DIR, in KIV.CFG's paths;
//                               once for each letter
//   --period=P, --templates=STEM, --format=F, --title=TEXT
//                               the seven programs: the job's options
//                               (run/job_options.h)
//   --help, --version           the usage or the version instead of a run
//   --                          the end of the options
//
// An option with a value takes it after '=' or as the next argument.
// Options are recognised only before the first operand, so that a negative
// count after the bulletin path stays a count. Short options may be joined
// (-qC DIR). "-" alone and the empty argument are operands. --help and
// --version take effect where they stand: what follows them is not examined.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "platform/clock.h"
#include "run/job_options.h"

namespace kiv {

inline constexpr int kMaxOperands = 2;

// The DOS drives that --drive maps, each to a directory of this system.
struct DriveMap {
  std::string_view directories[26];  // by letter, A to Z; empty: not mapped
};

// The directory that the DOS drive of `letter` maps to; empty when none.
std::string_view mappedDrive(const DriveMap& drives, char letter);

struct CommandLine {
  bool quiet = false;
  bool check = false;
  bool help = false;
  bool version = false;
  bool directoryGiven = false;
  std::string_view directory;
  bool dateGiven = false;
  CalendarDate date;
  DriveMap drives;
  JobOptions jobOptions;  // the seven programs' one job's
  // The operands in order; operandCount of them were given (at most kMaxOperands are kept).
  int operandCount = 0;
  std::string_view operands[kMaxOperands];
};

// The longest reason a usage error gives.
inline constexpr std::size_t kUsageReasonSize = 160;

struct ParsedCommandLine {
  bool ok = false;
  CommandLine line;  // when ok
  LongText error;    // when not ok: why, e.g. "unknown option '-x'"
};

// What a program does with its operands: it takes up to `accepted` of them
// (0 to kMaxOperands), and passes over further ones or refuses them.
struct OperandRule {
  int accepted = 0;
  bool furtherIgnored = false;
  bool jobOptions = false;  // the job's options are taken too
};

// Reads argv[1] to argv[argc - 1].
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, OperandRule rule);

// A reason of the form "<what> '<argument>'", cut to kUsageReasonSize bytes
// where it would not fit, the closing quote kept.
LongText usageError(std::string_view what, std::string_view argument);

// The steps that put the options to work, in the order a run takes them.
// -C: enters the directory, or notes the failure, naming DIR, and returns false.
bool enterDirectory(IoState& io, const CommandLine& line);
// The console of the run: none at all with -q.
void openRunConsole(IoState& io, const CommandLine& line, bool standardErrorOpen);
// --help and --version: writes the text to standard output, or notes the
// failure of standard output and returns false.
bool writeInformation(IoState& io, std::string_view text);

// The end of a run whose command line was not understood: "PROG: REASON" and
// "Try 'PROG --help'." on standard error. Returns the exit status, 2.
int reportUsageError(std::string_view program, const LongText& reason);

}  // namespace kiv
