// What every POSIX file call of the platform shares: how a path reaches the
// system, and when an interrupted call is made again.
#pragma once

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/break_signal.h"
#include "platform/files.h"
#include "platform/posix/system_error.h"

namespace kiv {

// A call interrupted by a signal is made again, unless the signal was the
// operator's break: then the call fails as interrupted, and the run ends.
inline bool retryInterrupted() { return errno == EINTR && !breakRaised(); }

// Paths reach the system NUL-terminated. A path with a NUL byte in it names
// no file at all, rather than the file its first part names.
inline Status toCString(std::string_view path, char (&out)[kPathCapacity]) {
  if (path.size() >= kPathCapacity) return {Fault::NameTooLong, ENAMETOOLONG};
  if (path.find('\0') != std::string_view::npos) return {Fault::NotFound, ENOENT};
  std::memcpy(out, path.data(), path.size());
  out[path.size()] = '\0';
  return kSuccess;
}

}  // namespace kiv
