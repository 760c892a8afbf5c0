// The board's nightly job list, for kiv: the lines of KIV.CFG after the first
// (which names the user file's directory, as for the seven programs). Each
// job line is a program's name, a bulletin path and an optional rank count,
// separated by blanks; a word in double quotes may hold blanks. Blank lines
// and lines whose first non-blank character is ';' are passed over.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "core/user_scan.h"
#include "platform/files.h"
#include "run/metric_spec.h"

namespace kiv {

inline constexpr int kMaxJobs = kMaxScanTargets;

struct Job {
  const MetricSpec* spec = nullptr;
  LongText bulletinPath;  // "-": standard output
  std::int32_t rankCount = 10;
  int line = 0;  // its line in KIV.CFG
};

struct JobList {
  Job jobs[kMaxJobs];
  int count = 0;
};

// Why a job line, or the list as a whole, is an error of the file.
struct JobListError {
  int line = 0;  // 0: the list as a whole
  LongText reason;
};

// Reads one job line. A blank line or a comment gives true with no job;
// an error of the file gives false with its reason. `job.line` is left alone.
bool parseJobLine(std::string_view line, Job& job, bool& isJob, LongText& reason);

// Reads KIV.CFG: the data path from its first line, then the jobs. A file that
// cannot be read is the run's failure in `io`; an error of the file returns
// false with `error` filled, and then no job is to run.
bool loadJobList(IoState& io, TextIn& scratch, LongText& dataPath, JobList& jobs,
                 JobListError& error);

}  // namespace kiv
