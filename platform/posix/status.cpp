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
  if (s.fault == Fault::Ambiguous) return "several files match it when case is ignored";
  return std::strerror(s.native);
}

}  // namespace kiv
