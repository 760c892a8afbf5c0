/*
 * Chooses the text that explains a failed Status: some faults have a fixed sentence, and the rest
 * get the system's message for the native number.
 */
#include "platform/status.h"

#include "platform/internal/system_message.h"

namespace kiv {

const char* describeStatus(Status s) {
  switch (s.fault) {
    case Fault::Ambiguous:
      return "several files match it when case is ignored";
    case Fault::NotRegular:
      return "not a regular file";
    case Fault::UnsafeLink:
      return "a link another user left in a shared sticky directory; not followed";
    case Fault::ForeignLink:
      // Here both numbers are user ids, not errors. The text lives in a static buffer that the
      // next such call overwrites.
      return foreignLinkMessage(s.native, s.other);
    case Fault::NoTempFileHere:
      return "cannot be replaced whole: its directory takes no new file, or its owner cannot be "
             "given to one";
    case Fault::NoScratchFile:
      return "written in place, and no temporary file can be made to compose it";
    default:
      return systemMessage(s.native);
  }
}

}  // namespace kiv
