// The one driver of every run: a list of jobs, one scan of the user file for
// all of them, one bulletin per job. The seven programs run one job from their
// command line; kiv runs the job lines of KIV.CFG. The steps, in order:
//
//   start-up        the break is watched, -C DIR is entered, the console opened
//   configuration   KIV.CFG: the data path (and for kiv the jobs)
//   exclusions      KIVEXCL.TXT, for every job
//   history         for the jobs of a period: the board's history read, and
//                   its new one begun when it changes (history/history.h)
//   scan            the user file once, every job's table filled
//   periods         the lists the history alone gives; the history checked
//   listing         every job's ranking on the console (kiv: under a heading)
//   compose         every bulletin, whole, before any replaces its old one;
//                   a job of format=html writes the page of its bulletin
//   commit          every bulletin takes its old one's place
//   history         the new history takes the old one's place
//   end             the exit status: 0, 1 when anything failed, 255 broken off
//
// A failure of the whole run (the configuration, the exclusions, the user
// file, the console) writes no bulletin. A job that fails keeps its old
// bulletin and fails alone, with one diagnostic; the others are written.
//
// A check (--check) takes the same steps up to the bulletins, composes each
// into nothing and asks of each path whether it could be written, and then
// ends: it creates, replaces and syncs nothing. It goes on past every failure
// where a step can go on, reporting each one at once, so that one check shows
// every fault of a board; it ends with 1 when a run would not write every
// bulletin. A step that would write anything tests `check` and is left out.
#pragma once

#include <string_view>

#include "bulletin/period_fields.h"
#include "core/exclusion_list.h"
#include "core/io_state.h"
#include "core/lazy_slots.h"
#include "core/record_file.h"
#include "core/short_text.h"
#include "core/text_input.h"
#include "core/text_output.h"
#include "history/history.h"
#include "render/terminal.h"
#include "run/board_files.h"
#include "run/command_line.h"
#include "run/job_run.h"

namespace kiv {

// What the run reads of the board, for every job.
struct Board {
  LongText dataPath;
  ExclusionList exclusions;
  // The template stems of KIV.CFG's job lines, which the seven programs do
  // not run but must not write over either.
  TemplateStems configStems;
  BoardFiles files;  // the files that no job's bulletin may name
  bool filesFound = false;
};

// A bulletin composed into a terminal, as a web page or a text is made.
struct ComposedPage {
  TextOut composed;
  Terminal page;
};

// Everything one run owns, from its start to its end. Nothing survives a run
// but the bulletins.
struct Run {
  std::string_view program;     // for diagnostics
  bool jobsFromConfig = false;  // kiv: the jobs are KIV.CFG's, shown under headings
  bool check = false;           // --check: nothing is written
  bool checkFailed = false;     // a check has reported a failure of the whole run
  int checkedJob = -1;          // the job whose failures a check reports, or none
  bool standardOutputOpen = true;
  // The user file changed during every scan: the rankings may mix its old
  // and new records, which a warning says.
  bool userFileChanged = false;
  // The run's date: --date's, or today's once a job needs it, so that every
  // job of a run counts the same day.
  CalendarDate date;
  bool dateKnown = false;
  PeriodFields fields;  // those of the job being composed, when it ranks a period
  // Made when a period job needs it: a run without one never touches it.
  LazySlots<History, 1> history;
  IoState io;
  Board board;
  JobList jobs;
  // Working storage, reused in place: one file of each kind is open at a time.
  RecordFile users;
  TextIn text;
  TextStore templates;  // the templates read so far, which later jobs read again
  TextOut bulletinOut;  // the bulletin being composed, whichever job's it is
  // A web page's or a text's bulletin, composed into the terminal that lays
  // it out: made for the first job of those formats, untouched by the others.
  LazySlots<ComposedPage, 1> pages;
};

// Runs the steps above for `run`, whose program and jobs (unless they come
// from KIV.CFG) are set, with the options of `line`. Returns the exit status.
int driveRun(Run& run, const CommandLine& line);

}  // namespace kiv
