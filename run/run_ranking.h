// The run driver shared by the seven programs.
#pragma once

#include "run/exit_status.h"
#include "run/metric_spec.h"

namespace kiv {

// kExitUsage (2), a command line that is not understood: run/command_line.h

// One complete run: console, rank count, KIV.CFG, the scan, the console
// listing, the bulletin. Returns the exit status; after a failure one line on
// standard error names the program, the file and the reason.
// The command line (run/command_line.h): options, then the bulletin path
// (empty, "-" or absent: standard output) and the rank count; later operands
// are ignored. A command line that is not understood, or a count that is no
// number, ends the run with status 2 before anything else happens.
int runRanking(const MetricSpec& spec, int argc, const char* const* argv);

}  // namespace kiv
