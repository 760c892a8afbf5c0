// The run's failure rules. The first operation that fails makes the run's
// pending failure (ioError); from then on every text read finds the end of its
// file and every text write (console, bulletin, standard output) is dropped,
// while opening, creating and closing files and reading user records still
// happen. A break found by the console silences the run the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/short_text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// Why an operation failed: the operating system refused it, or a rule of the
// system's own was broken.
enum class Reason : std::uint8_t {
  None,
  System,               // the operating system's refusal, in `status`
  ShortUserFile,        // fewer than the 2 records in front of the users
  ShrankUserFile,       // a record read delivered less than a whole record
  NameTooLong,          // a name that does not fit whole
  ExcludedNameTooLong,  // a name in the exclusion list over 36 characters
  TooManyExcluded,      // a 101st name in the exclusion list
  NotRegularFile,       // a user file that is a directory, a FIFO or a device
  BoardConfig,          // a bulletin path that names the board's KIV.CFG
  BoardExclusions,      // ... its KIVEXCL.TXT
  BoardTemplate,        // ... one of the templates of the seven programs
  BoardUserFile,        // ... its user file
  ExcludedLineTooLong,  // a line of the exclusion list longer than 255 characters
  PageTooLong,          // a bulletin whose page needs more rows than a page holds
};

// What a diagnostic adds to its reason, to say what to do.
enum class Hint : std::uint8_t {
  None,
  RunInBoardDirectory,  // KIV.CFG is not in the current directory
  DataPathLacksSlash,   // the data path names a directory but does not end in '/'
};

struct Failure {
  Reason reason = Reason::None;
  Status status;  // for Reason::System
};

// A text of up to the longest path the system takes: a file named whole.
struct PathText {
  char chars[kPathCapacity];
  std::size_t length = 0;
};

inline std::string_view view(const PathText& t) { return std::string_view(t.chars, t.length); }
// Keeps the first kPathCapacity characters of `s`; no name the system opens is longer.
void assign(PathText& t, std::string_view s);

// The first failure of a run, for the one-line diagnostic at its end.
struct IoFailure {
  Failure failure;
  PathText file;
  int line = 0;  // the line of the file at fault, 0 when none
  Hint hint = Hint::None;
  // For Fault::Ambiguous: the names that matched, as the platform lists them.
  PathText matches;
};

struct IoState {
  Failure ioError;  // the latest failure; Reason::None when none
  IoFailure first;
  bool broken = false;         // the operator broke into the run
  bool firstIsLatest = false;  // no failure came after the first one
  Console console;
};

inline bool failed(const IoState& io) { return io.ioError.reason != Reason::None; }
inline bool silenced(const IoState& io) { return failed(io) || io.broken; }
// Whether the latest failure is a refusal of the operating system with that fault.
inline bool latestFailureIs(const IoState& io, Fault fault) {
  return io.ioError.reason == Reason::System && failedWith(io.ioError.status, fault);
}

// Records a failure: ioError takes it, and the first one is kept.
void noteFailure(IoState& io, std::string_view file, Reason reason, int line = 0);
// Records a refusal of the operating system; a blocked call that the
// operator's break interrupted breaks the run instead.
void noteStatus(IoState& io, std::string_view file, Status status);
// Ends the run as broken by the operator: the console shows the break.
void breakRun(IoState& io);
// Breaks the run when the operator's break has been raised.
void testBreak(IoState& io);

// Gives the run's first failure a hint, when that failure is the latest one.
void hintAtFailure(IoState& io, Hint hint);

// The reason as a diagnostic gives it, e.g. "No such file or directory".
const char* describeFailure(const Failure& failure);
// The hint as a diagnostic gives it after the reason, e.g. " (use -C DIR)";
// empty for Hint::None.
const char* describeHint(Hint hint);

}  // namespace kiv
