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
#include "platform/status.h"

namespace kiv {

// Why an operation failed: the operating system refused it, or a rule of the
// system's own was broken.
enum class Reason : std::uint8_t {
  None,
  System,               // the operating system's refusal, in `status`
  ShortUserFile,        // fewer than the 2 records in front of the users
  ShrankUserFile,       // a record read delivered less than a whole record
  InputFile,            // a bulletin path that names a file the run reads
  NameTooLong,          // a name that does not fit whole
  ExcludedNameTooLong,  // a name in the exclusion list over 36 characters
  TooManyExcluded,      // a 101st name in the exclusion list
  NotRegularFile,       // a user file that is a directory, a FIFO or a device
  BoardConfig,          // a bulletin path that names the board's KIV.CFG
  BoardExclusions,      // ... its KIVEXCL.TXT
  BoardTemplate,        // ... one of the templates of the seven programs
  BoardUserFile,        // ... its user file
};

struct Failure {
  Reason reason = Reason::None;
  Status status;  // for Reason::System
};

// The first failure of a run, for the one-line diagnostic at its end.
struct IoFailure {
  Failure failure;
  LongText file;
  int line = 0;  // the line of the file at fault, 0 when none
};

struct IoState {
  Failure ioError;  // the latest failure; Reason::None when none
  IoFailure first;
  bool broken = false;  // the operator broke into the run
  Console console;
};

inline bool failed(const IoState& io) { return io.ioError.reason != Reason::None; }
inline bool silenced(const IoState& io) { return failed(io) || io.broken; }

// Records a failure: ioError takes it, and the first one is kept.
void noteFailure(IoState& io, std::string_view file, Reason reason, int line = 0);
// Records a refusal of the operating system; a blocked call that the
// operator's break interrupted breaks the run instead.
void noteStatus(IoState& io, std::string_view file, Status status);
// Ends the run as broken by the operator: the console shows the break.
void breakRun(IoState& io);
// Breaks the run when the operator's break has been raised.
void testBreak(IoState& io);

// The reason as a diagnostic gives it, e.g. "No such file or directory".
const char* describeFailure(const Failure& failure);

}  // namespace kiv
