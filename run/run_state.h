// Everything one run of a program owns, from its start to its end. Nothing
// survives a run but the bulletin.
#pragma once

#include <string_view>

#include "bulletin/bulletin_file.h"
#include "bulletin/template_warnings.h"
#include "core/exclusion_list.h"
#include "core/io_state.h"
#include "core/rank_table.h"
#include "core/record_file.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "platform/files.h"
#include "run/metric_spec.h"

namespace kiv {

struct Run {
  const MetricSpec* spec = nullptr;
  // As given on the command line, which outlives the run; empty: the
  // bulletin goes to standard output.
  std::string_view bulletinPath;
  bool standardOutputOpen = true;
  RankTable table;
  LongText dataPath;
  IoState io;
  ExclusionList exclusions;
  TemplateWarnings warnings;
  // Working storage, reused in place: one file of each kind is open at a time.
  RecordFile users;
  TextIn text;
  BulletinFile bulletin;
};

}  // namespace kiv
