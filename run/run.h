// The programs' entry points: each reads its command line (run/command_line.h)
// and hands its jobs to the one driver (run/run_driver.h). A command line that
// is not understood changes nothing at all and ends with status 2.
#pragma once

#include "run/exit_status.h"
#include "run/metric_catalogue.h"

namespace kiv {

// One of the seven programs: options, then the bulletin path (empty, "-" or
// absent: standard output) and the rank count; later operands are ignored. A
// count that is no number is a usage error.
int runRanking(const MetricSpec& spec, int argc, const char* const* argv);

// kiv: options only; the jobs are the lines of KIV.CFG after the first. Each
// bulletin is byte for byte the one its own program writes.
int runJobs(int argc, const char* const* argv);

}  // namespace kiv
