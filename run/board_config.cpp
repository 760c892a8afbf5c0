#include "run/board_config.h"

#include <cstdio>

#include "platform/files.h"

namespace kiv {

namespace {

// What a diagnostic adds when there is no KIV.CFG where the run looks for it.
constexpr std::string_view kRunInBoardDirectory = " (run in the board's directory, or use -C DIR)";

template <typename... Args>
LongText say(const char* pattern, Args... args) {
  char text[kLongTextCapacity + 1];
  const int n = std::snprintf(text, sizeof text, pattern, args...);
  return makeText<kLongTextCapacity>(
      std::string_view(text, n < 0 ? 0 : static_cast<std::size_t>(n)));
}

// Reads the job lines after the first; returns false after an error of the
// file, which is noted.
bool readJobs(IoState& io, TextIn& scratch, JobList& jobs) {
  for (int number = 2; !atEndOfText(io, scratch); ++number) {
    LongText line;
    const bool whole = readLine(io, scratch, line, LineEnds::CarriageReturnOrLineFeed);
    if (!whole) {
      noteFailure(io, kConfigName, view(say("line longer than %d characters", kLongTextCapacity)),
                  number);
      return false;
    }
    Job job;
    bool isJob = false;
    LongText reason;
    if (!parseJobLine(view(line), job, isJob, reason)) {
      noteFailure(io, kConfigName, view(reason), number);
      return false;
    }
    if (!isJob) continue;
    job.line = number;
    const PathText written = job.bulletinPath;
    if (!pathFromBoard(view(written), job.bulletinPath.chars, kLongTextCapacity,
                       job.bulletinPath.length)) {
      noteFailure(io, kConfigName,
                  view(say("bulletin path longer than %d bytes", kLongTextCapacity)), number);
      return false;
    }
    FileId id;
    (void)identityOfPath(view(job.bulletinPath), id);
    for (int j = 0; j < jobs.count; ++j) {
      FileId other;
      (void)identityOfPath(view(jobs.jobs[j].bulletinPath), other);
      if (view(jobs.jobs[j].bulletinPath) == view(job.bulletinPath) || sameFile(id, other)) {
        noteFailure(io, kConfigName,
                    view(say("the bulletin '%.*s' is written by line %d already",
                             static_cast<int>(job.bulletinPath.length), job.bulletinPath.chars,
                             jobs.jobs[j].line)),
                    number);
        return false;
      }
    }
    if (jobs.count == kMaxJobs) {
      noteFailure(io, kConfigName, view(say("more than %d jobs", kMaxJobs)), number);
      return false;
    }
    jobs.jobs[jobs.count++] = job;
  }
  return true;
}

}  // namespace

void readBoardConfig(IoState& io, TextIn& scratch, LongText& dataPath, JobList* jobs) {
  if (jobs != nullptr) jobs->count = 0;
  openText(io, scratch, kConfigName);
  if (latestFailureIs(io, Fault::NotFound)) hintAtFailure(io, kRunInBoardDirectory);
  passOverByteOrderMark(io, scratch);
  LongText first;
  readLine(io, scratch, first, LineEnds::CarriageReturnOrLineFeed);
  std::size_t length = 0;
  if (!pathFromBoard(view(first), dataPath.chars, kLongTextCapacity, length)) {
    noteFailure(io, kConfigName, kNameTooLong, 1);
  }
  dataPath.length = static_cast<std::uint8_t>(length);
  const bool listed = jobs == nullptr || readJobs(io, scratch, *jobs);
  closeText(io, scratch);
  if (listed && jobs != nullptr && !silenced(io) && jobs->count == 0) {
    noteFailure(io, kConfigName, "no job: list one bulletin per line after the first");
  }
  if (jobs != nullptr && failed(io)) jobs->count = 0;
}

}  // namespace kiv
