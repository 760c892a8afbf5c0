#include <cerrno>
#include <cstring>

#include "platform/posix/system_error.h"

namespace kiv {

Status statusOf(int error) {
  switch (error) {
    case 0:
      return kSuccess;
    case ENOENT:
      return {Fault::NotFound, error};
    case EINTR:
      return {Fault::Interrupted, error};
    case ENAMETOOLONG:
      return {Fault::NameTooLong, error};
    case EBADF:
      return {Fault::BadHandle, error};
    default:
      return {Fault::Other, error};
  }
}

Status lastStatus() { return statusOf(errno); }

const char* describeStatus(Status s) {
  switch (s.fault) {
    case Fault::Ambiguous:
      return "several files match it when case is ignored";
    case Fault::NotRegular:
      return "not a regular file";
    case Fault::UnsafeLink:
      return "a link another user left in a shared sticky directory; not followed";
    case Fault::NoScratchFile:
      return "written in place, and no temporary file can be made to compose it";
    default:
      return std::strerror(s.native);
  }
}

}  // namespace kiv
