/*
 * Sorts errno values into the few faults that callers tell apart, keeping the number itself so
 * that its message can still be looked up.
 */
#include <cerrno>
#include <cstring>

#include "platform/internal/system_message.h"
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

// Call it before any cleanup, since a later call may overwrite errno.
Status lastStatus() { return statusOf(errno); }

const char* systemMessage(int native) { return std::strerror(native); }

}  // namespace kiv
