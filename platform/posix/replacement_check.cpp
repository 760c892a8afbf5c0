// Whether a replacement could begin, asked of the system without touching
// the file: the rights that beginReplacement would need, where the held
// place's walk ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/path_walk.h"
#include "platform/posix/system_error.h"
#include "platform/replacement.h"

namespace kiv {

Status checkReplacement(const HeldPlace& place) {
  if (!ok(place.walked)) return place.walked;
  const WalkEnd& end = heldEnd(place);
  // The rights of the user the program runs as, as an open would find them.
  Status status = kSuccess;
  if (end.kind != PathKind::Missing) {
    if (S_ISDIR(end.file.st_mode)) {
      status = statusOf(EISDIR);
    } else if (::faccessat(end.directory, end.name, W_OK, AT_EACCESS) != 0) {
      status = lastStatus();
    }
  } else if (::faccessat(end.directory, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    // A new file: its directory must take it.
    status = lastStatus();
  }
  return status;
}

}  // namespace kiv
