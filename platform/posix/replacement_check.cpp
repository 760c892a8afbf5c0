// Whether a replacement could begin, asked of the system without touching
// the file: the rights that beginReplacement would need, where the held
// place's walk ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/posix/path_walk.h"
#include "platform/posix/system_error.h"
#include "platform/replacement.h"

namespace kiv {

namespace {

// A file that may be written at its end alone (chattr +a), or not at all
// (+i): an open for writing fails, and so does a rename over it.
bool appendOnlyOrImmutable(const WalkEnd& end) {
  const std::uint64_t refusing = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  if (end.attributesKnown) return (end.attributes & refusing) != 0;
  struct statx x;
  if (::statx(end.directory, end.name, end.systemLink ? 0 : AT_SYMLINK_NOFOLLOW, 0, &x) != 0) {
    return false;
  }
  return (x.stx_attributes & x.stx_attributes_mask & refusing) != 0;
}

// Whether a new file made by the running user can be given the old file's
// owner and group, as a Rename gives them.
bool ownerKept(const struct stat& old, int directory) {
  const uid_t user = ::geteuid();
  if (user == 0) return true;
  if (old.st_uid != user) return false;
  if (old.st_gid == ::getegid()) return true;
  struct stat holder;
  if (::fstat(directory, &holder) == 0 && (holder.st_mode & S_ISGID) != 0 &&
      holder.st_gid == old.st_gid) {
    return true;
  }
  gid_t groups[NGROUPS_MAX];
  const int n = ::getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == old.st_gid) return true;
  }
  return false;
}

// What a Rename alone needs: a regular file or none, a directory that takes
// a new file, and an owner the new file can be given.
Status checkRename(const WalkEnd& end) {
  if (end.kind == PathKind::Other) return {Fault::NotRegular, 0};
  if (::faccessat(end.directory, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    return error == EACCES || error == EPERM || error == EROFS
               ? Status{Fault::NoTempFileHere, error}
               : statusOf(error);
  }
  if (end.kind == PathKind::Regular && !ownerKept(end.file, end.directory)) {
    return {Fault::NoTempFileHere, EPERM};
  }
  return kSuccess;
}

}  // namespace

Status checkReplacement(const HeldPlace& place, ReplacementWays ways) {
  if (!ok(place.walked)) return place.walked;
  const WalkEnd& end = heldEnd(place);
  // The rights of the user the program runs as, as an open would find them.
  Status status = kSuccess;
  if (end.kind != PathKind::Missing) {
    if (S_ISDIR(end.file.st_mode)) {
      status = statusOf(EISDIR);
    } else if (::faccessat(end.directory, end.name, W_OK, AT_EACCESS) != 0) {
      status = lastStatus();
    } else if (appendOnlyOrImmutable(end)) {
      status = statusOf(EPERM);
    }
  } else if (::faccessat(end.directory, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    // A new file: its directory must take it.
    status = lastStatus();
  }
  if (ok(status) && ways == ReplacementWays::RenameOnly) status = checkRename(end);
  return status;
}

}  // namespace kiv
