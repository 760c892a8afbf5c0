// The driver of kiv: the board's whole job list in one run and one scan.
#pragma once

#include "run/exit_status.h"

namespace kiv {

// Reads the job list from KIV.CFG, scans the user file once for all jobs,
// shows each job's ranking under a heading on the console, and writes every
// job's bulletin, byte for byte the one its own program writes. A job that
// fails keeps its old bulletin and fails alone, with one diagnostic line; a
// failure of the whole run (KIV.CFG, KIVEXCL.TXT, the user file, the console)
// writes no bulletin. Returns 0 when every bulletin was written, 1 when any
// failed, 255 after a break.
int runJobs(int argc, const char* const* argv);

}  // namespace kiv
