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

// What a run touches of every job comes first, the large buffers of its
// bulletin last, and a job's record starts a page, so that it costs the
// pages it uses: five for its first bytes, its table, its bulletin's place
// and the head of its replacement.
struct alignas(4096) JobRun {
  JobPeriod period;
  // It failed, and was reported: it writes nothing, and the others go on.
  bool failed = false;
  TemplateWarnings warnings;
  Job job;
  RankTable table;
  BulletinFile bulletin;
};

struct JobList {
  LazySlots<JobRun, kMaxJobs> jobs;
  int count = 0;
};

}  // namespace kiv
