// What a call into the operating system came to. The rest of the system tells
// apart only the outcomes named here; every outcome keeps the system's own
// code, so that a diagnostic can give the system's own message.
#pragma once

#include <cstdint>

namespace kiv {

enum class Fault : std::uint8_t {
  None,
  NotFound,        // no file or directory of that name
  Interrupted,     // a blocked call that the operator's break cut short
  NoTempFileHere,  // the directory lets no new file be made (permission, read-only medium)
  NameTooLong,     // a name longer than the system takes
  BadHandle,       // a file that is not open
  NotRegular,      // a file that must be a regular file is something else
  UnsafeLink,      // a link that another user planted in a shared sticky directory
  // For a run as root: a link of another user's that leads to a file (or,
  // for a new one, a directory) that user does not own. `native` is the
  // link's owner, `other` the file's.
  ForeignLink,
  NoScratchFile,  // no temporary file to compose a file that is written in place
  // A file written in place whose write failed (`native` says why) and whose
  // old content could not be put back either.
  NotRestored,
  // A fixed file's name (openFixedFile) matches no entry exactly and more
  // than one when case is ignored; `native` is 0, and describeStatus gives
  // "several files match it when case is ignored".
  Ambiguous,
  Busy,   // another run holds the lock (platform/file_lock.h) past the wait
  Other,  // any other refusal; only its message matters
};

struct Status {
  Fault fault = Fault::None;
  int native = 0;  // the system's own code, for its message
  int other = 0;   // a second value that some outcomes name
};

inline bool ok(Status s) { return s.fault == Fault::None; }
inline bool failedWith(Status s, Fault f) { return s.fault == f; }

// The system's message for a failed call, e.g. "No such file or directory";
// the outcomes of the platform's own rules (NotRegular, UnsafeLink,
// ForeignLink, NoScratchFile) have a message of their own.
const char* describeStatus(Status s);

}  // namespace kiv
