#include "run/board_config.h"

#include "bulletin/bulletin_file.h"
#include "platform/files.h"

namespace kiv {

namespace {

// What a diagnostic adds when there is no KIV.CFG where the run looks for it.
constexpr std::string_view kRunInBoardDirectory = " (run in the board's directory, or use -C DIR)";
// What a diagnostic adds of an unmapped DOS drive, after the letter.
constexpr std::string_view kDosDrivePrefix = " (a DOS drive: map it with --drive=";
constexpr std::string_view kDosDriveSuffix = ":DIR, DIR the directory that stands for it)";
// A directory written without its closing separator: the hint asks for the
// one this system writes.
// Blanks at the end of the first line are kept, as part of the name.
constexpr std::string_view kDataPathEndsInBlanks =
    " (the first line of KIV.CFG ends in blanks, which are part of the name)";
constexpr std::string_view kDataPathLacksSlash =
    " (the first line of KIV.CFG names a directory: end it with '/')";
constexpr std::string_view kDataPathLacksBackslash =
    " (the first line of KIV.CFG names a directory: end it with '\\')";

// Given to every job line, and read only for one that is too long: no text
// to format for each.
constexpr std::string_view kBulletinPathTooLong = "bulletin path longer than 255 bytes";
static_assert(kLongTextCapacity == 255, "kBulletinPathTooLong gives the capacity");

// A path as the board writes it, DOS's separators and drives and all, taken
// into the system's own form: false, with an error of the file at `line`
// noted, when it cannot be.
bool takeBoardPath(IoState& io, std::string_view written, int line, std::string_view tooLong,
                   const DriveMap* drives, char* out, std::size_t& length) {
  // A mapped drive is its directory, as this system names it; the rest of
  // the path is the board's.
  const std::string_view drive = drives != nullptr && written.size() >= 2 && written[1] == ':'
                                     ? mappedDrive(*drives, written[0])
                                     : std::string_view();
  std::size_t at = 0;
  if (!drive.empty()) {
    const std::string_view rest = written.substr(2);
    if (drive.size() + 1 > kLongTextCapacity) {
      noteFailure(io, kConfigName, tooLong, line);
      return false;
    }
    drive.copy(out, drive.size());
    at = drive.size();
    if (!rest.empty() && !isPathSeparator(out[at - 1]) && rest[0] != '\\' && rest[0] != '/') {
      out[at++] = preferredSeparator();
    }
    written = rest;
  } else if (hasForeignDrive(written)) {
    noteFailure(io, kConfigName,
                view(formatReason("no drive '%.2s' on this system", written.data())), line);
    // A hint is kept by reference: it lasts as long as the run.
    static LongText hint;
    hint =
        formatReason("%.*s%c%.*s", static_cast<int>(kDosDrivePrefix.size()), kDosDrivePrefix.data(),
                     written[0], static_cast<int>(kDosDriveSuffix.size()), kDosDriveSuffix.data());
    hintAtFailure(io, view(hint));
    return false;
  }
  if (!pathFromBoard(written, out + at, kLongTextCapacity - at, length)) {
    noteFailure(io, kConfigName, tooLong, line);
    return false;
  }
  length += at;
  return true;
}

// The first line: the directory of the user file, its components found
// whatever their case. What follows its last separator begins the file's own
// name, which is found as the file is opened.
bool takeDataPath(IoState& io, std::string_view written, const DriveMap* drives,
                  LongText& dataPath) {
  std::size_t length = 0;
  if (!takeBoardPath(io, written, 1, kNameTooLong, drives, dataPath.chars, length)) return false;
  dataPath.length = static_cast<std::uint8_t>(length);
  std::size_t directory = length;
  while (directory > 0 && !isPathSeparator(dataPath.chars[directory - 1])) --directory;
  std::size_t ambiguous = 0;
  const Status matched = matchCaseOfPath(dataPath.chars, directory, ambiguous);
  if (!ok(matched)) {
    noteStatus(io, std::string_view(dataPath.chars, ambiguous), matched);
    return false;
  }
  return true;
}

// One line after the first, at line `number`. Returns false after an error of
// the file, which is noted; `isJob` says whether the line was a job's.
bool readJob(IoState& io, TextIn& scratch, const DriveMap* drives, JobList& jobs, int number,
             bool& isJob) {
  LongText line;
  isJob = false;
  const bool whole = readLine(io, scratch, line, LineEnds::CarriageReturnOrLineFeed);
  if (!whole) {
    noteFailure(io, kConfigName,
                view(formatReason("line longer than %d characters", kLongTextCapacity)), number);
    return false;
  }
  Job job;
  LongText reason;
  if (!parseJobLine(view(line), job, isJob, reason)) {
    noteFailure(io, kConfigName, view(reason), number);
    return false;
  }
  if (!isJob) return true;
  job.line = number;
  if (jobs.count == kMaxJobs) {
    noteFailure(io, kConfigName, view(formatReason("more than %d jobs", kMaxJobs)), number);
    return false;
  }
  assign(job.writtenPath, view(job.bulletinPath));
  if (!takeBoardPath(io, view(job.writtenPath), number, kBulletinPathTooLong, drives,
                     job.bulletinPath.chars, job.bulletinPath.length)) {
    return false;
  }
  // The place is held for the bulletin, which is then not walked again. A
  // path that reaches a file as written is that file; any other has its
  // components matched ignoring case, and is walked again when that changed
  // it. Where several names match, the job fails alone, as it is written.
  JobRun& run = jobs.jobs[jobs.count];
  BulletinPlace& place = run.bulletin.place;
  findBulletinPlace(view(job.bulletinPath), place);
  if (!namesStandardOutput(view(job.bulletinPath)) &&
      !(ok(place.held.walked) && place.held.target.kind != PathKind::Missing)) {
    const PathText written = job.bulletinPath;
    Status matched;
    if (!matchCaseAtPlace(place.held, job.bulletinPath.chars, job.bulletinPath.length,
                          job.ambiguousLength, matched)) {
      (void)matchCaseOfPath(job.bulletinPath.chars, job.bulletinPath.length, job.ambiguousLength);
    }
    if (view(job.bulletinPath) != view(written)) findBulletinPlace(view(job.bulletinPath), place);
  }
  for (int j = 0; j < jobs.count; ++j) {
    const JobRun& other = jobs.jobs[j];
    if (view(other.job.bulletinPath) == view(job.bulletinPath) ||
        samePlace(place, other.bulletin.place)) {
      releaseBulletinPlace(place);
      noteFailure(io, kConfigName,
                  view(formatReason("the bulletin '%.*s' is written by line %d already",
                                    static_cast<int>(job.bulletinPath.length),
                                    job.bulletinPath.chars, other.job.line)),
                  number);
      return false;
    }
  }
  run.job = job;
  ++jobs.count;
  return true;
}

// Reads the job lines after the first; returns false after an error of the
// file that ends the reading. A check reports each error and reads on, but
// for the job past the last that a list holds. `jobLines` counts the lines
// that are jobs, good or not.
bool readJobs(IoState& io, TextIn& scratch, const DriveMap* drives, JobList& jobs, int& jobLines) {
  jobLines = 0;
  for (int number = 2; !atEndOfText(io, scratch); ++number) {
    bool isJob = false;
    const bool read = readJob(io, scratch, drives, jobs, number, isJob);
    if (isJob) ++jobLines;
    if (!read && (jobs.count == kMaxJobs || !goOnPastFailure(io))) return false;
  }
  return true;
}

// The stems of the templates that the job lines after the first name.
void readStems(IoState& io, TextIn& scratch, TemplateStems& stems) {
  for (int number = 2; !atEndOfText(io, scratch); ++number) {
    LongText line;
    readLine(io, scratch, line, LineEnds::CarriageReturnOrLineFeed);
    Job job;
    bool isJob = false;
    LongText reason;
    if (parseJobLine(view(line), job, isJob, reason) && isJob && job.options.templates.length > 0 &&
        !addTemplateStem(stems, view(job.options.templates))) {
      noteFailure(io, kConfigName, kTooManyStems, number);
      return;
    }
  }
}

// Whether the data path, a DOS path found whatever its case, names a
// directory.
bool namesBoardDirectory(const LongText& dataPath) {
  LongText found = dataPath;
  std::size_t ambiguous = 0;
  (void)matchCaseOfPath(found.chars, found.length, ambiguous);
  return namesDirectory(view(found));
}

}  // namespace

void hintAtDataPath(IoState& io, const LongText& dataPath) {
  if (!latestFailureIs(io, Fault::NotFound) || dataPath.length == 0) return;
  const char last = dataPath.chars[dataPath.length - 1];
  if (last == ' ' || last == '\t') {
    hintAtFailure(io, kDataPathEndsInBlanks);
  } else if (!isPathSeparator(last) && namesBoardDirectory(dataPath)) {
    hintAtFailure(io, preferredSeparator() == '\\' ? kDataPathLacksBackslash : kDataPathLacksSlash);
  }
}

bool readBoardConfig(IoState& io, TextIn& scratch, LongText& dataPath, JobList* jobs,
                     TemplateStems* stems, const DriveMap* drives) {
  if (jobs != nullptr) jobs->count = 0;
  dataPath.length = 0;
  openText(io, scratch, kConfigName);
  if (latestFailureIs(io, Fault::NotFound)) hintAtFailure(io, kRunInBoardDirectory);
  passOverByteOrderMark(io, scratch);
  LongText first;
  readLine(io, scratch, first, LineEnds::CarriageReturnOrLineFeed);
  const bool opened = !failed(io);
  const bool dataPathTaken = opened && takeDataPath(io, view(first), drives, dataPath);
  if (opened) (void)goOnPastFailure(io);
  if (opened && jobs == nullptr && stems != nullptr) readStems(io, scratch, *stems);
  int jobLines = 0;
  const bool listed = jobs == nullptr || !opened || readJobs(io, scratch, drives, *jobs, jobLines);
  closeText(io, scratch);
  if (listed && opened && jobs != nullptr && !silenced(io) && jobLines == 0) {
    noteFailure(io, kConfigName, "no job: list one bulletin per line after the first");
  }
  if (jobs != nullptr && failed(io)) {
    for (int j = 0; j < jobs->count; ++j) releaseBulletinPlace(jobs->jobs[j].bulletin.place);
    jobs->count = 0;
  }
  return dataPathTaken;
}

}  // namespace kiv
