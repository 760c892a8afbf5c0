// One job of a run from its start to its end, and the run's list of them:
// the job as its command line or its line of KIV.CFG gives it, what the
// history plans for it, the table its ranking fills, its bulletin (and where
// it goes) and the warnings of its templates, and whether it failed.
// Everything the run keeps of a job is here, so that job j is one record.
#pragma once

#include "bulletin/bulletin_file.h"
#include "bulletin/template_warnings.h"
#include "core/lazy_slots.h"
#include "core/rank_table.h"
#include "history/history.h"
#include "run/job_list.h"

namespace kiv {

// A job's record starts a page, and what every job touches lies on the
// fewest pages: its first bytes, the head of its bulletin's place and of its
// replacement, whose large rest follows each, and the table last, whose
// entries only a board's users fill. A job on a small board costs 4 pages.
struct alignas(4096) JobRun {
  JobPeriod period;
  // It failed, and was reported: it writes nothing, and the others go on.
  bool failed = false;
  TemplateWarnings warnings;
  Job job;
  BulletinFile bulletin;
  RankTable table;
};

struct JobList {
  LazySlots<JobRun, kMaxJobs> jobs;
  int count = 0;
};

}  // namespace kiv
