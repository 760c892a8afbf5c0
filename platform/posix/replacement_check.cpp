// Whether a replacement could begin, asked of the system without touching
// the file: the rights that beginReplacement would need.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/posix/c_path.h"
#include "platform/replacement.h"

namespace kiv {

Status checkReplacement(std::string_view path) {
  char name[kPathCapacity];
  Status status = toCString(path, name);
  if (!ok(status)) return status;
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
  status = resolveTarget(path, target, sizeof target, kind);
  if (!ok(status)) return status;
  // The rights of the user the program runs as, as an open would find them.
  struct stat st;
  if (kind != PathKind::Missing) {
    if (::stat(name, &st) == 0 && S_ISDIR(st.st_mode)) return statusOf(EISDIR);
    return ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0 ? kSuccess : lastStatus();
  }
  // A new file where the links lead: its directory must take it.
  char* slash = std::strrchr(target, '/');
  const char* base = slash ? slash + 1 : target;
  if (*base == '\0') return statusOf(EISDIR);
  if (std::strlen(base) > NAME_MAX) return statusOf(ENAMETOOLONG);
  if (slash == target) {
    slash[1] = '\0';
  } else if (slash) {
    *slash = '\0';
  }
  const char* directory = slash ? target : ".";
  if (::stat(directory, &st) != 0) return lastStatus();
  if (!S_ISDIR(st.st_mode)) return statusOf(ENOTDIR);
  return ::faccessat(AT_FDCWD, directory, W_OK | X_OK, AT_EACCESS) == 0 ? kSuccess : lastStatus();
}

}  // namespace kiv
