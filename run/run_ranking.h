// The run driver shared by the seven programs.
#pragma once

#include "run/exit_status.h"
#include "run/metric_spec.h"

namespace kiv {

// One complete run: console, rank count, KIV.CFG, the scan, the console
// listing, the bulletin. Returns the exit status; after a failure one line on
// standard error names the program, the file and the reason.
// argv[1] is the bulletin path (empty or absent: standard output), argv[2] the
// rank count; later arguments are ignored. A first argument of --help or
// --version writes the usage or the version to standard output instead.
int runRanking(const MetricSpec& spec, int argc, const char* const* argv);

}  // namespace kiv
