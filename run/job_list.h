// The jobs of a run: each writes one bulletin, ranked by one program's
// statistic. The seven programs run one job, given on their command line; kiv
// runs the job lines of KIV.CFG (run/board_config.h). A job line is a
// program's name, a bulletin path, an optional rank count and the job's
// options (run/job_options.h), words key=value, separated by blanks; a word in
// double quotes may hold blanks. Blank lines and lines whose first non-blank
// character is ';' are passed over. A line holds no options of the command
// line: a word that begins with '-' (but "-" alone, standard output, and a
// negative count) is an error of the line.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "core/user_scan.h"
#include "run/job_options.h"
#include "run/metric_catalogue.h"
#include "run/rank_count.h"

namespace kiv {

inline constexpr int kMaxJobs = kMaxScanTargets;

struct Job {
  const MetricSpec* spec = nullptr;
  LongText writtenPath;  // as a job line gives it, for the console's heading
  std::int32_t rankCount = kDefaultRankCount;
  JobOptions options;
  int line = 0;  // its line in KIV.CFG; 0 for a job of the command line
  // A path of KIV.CFG whose component that ends here matches several names
  // when case is ignored; 0 when none does.
  std::size_t ambiguousLength = 0;
  PathText bulletinPath;  // empty or "-": standard output; last, for its size
};

// The stem of the job's templates: its own, or its program's.
inline std::string_view templateStem(const Job& job) {
  return job.options.templates.length > 0 ? view(job.options.templates) : job.spec->stem;
}
inline bool ranksPeriod(const Job& job) { return job.options.period.kind != PeriodKind::None; }

// Reads one job line. A blank line or a comment gives true with no job;
// an error of the line gives false with its reason. `job.line` is left alone.
bool parseJobLine(std::string_view line, Job& job, bool& isJob, LongText& reason);

}  // namespace kiv
