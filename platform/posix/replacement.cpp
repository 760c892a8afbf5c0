#include "platform/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal/replacement_system.h"
#include "platform/posix/c_path.h"

namespace kiv {

namespace {

// A Rename renames by names within its directory's descriptor.
struct RenameState {
  char name[256];      // the file's name in its directory
  char temporary[16];  // the temporary file's name there
};

RenameState& renameState(Replacement& r) { return stateOf<RenameState>(r); }

bool refusesNewFiles(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A directory that lets no new file be made, or a file whose owner cannot be
// kept: the file is then written in place.
Status writeInPlace(int error) { return {Fault::NoTempFileHere, error}; }

// Six letters or digits that differ between processes and between tries.
void fillRandom(char* out, unsigned serial) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^
                    (static_cast<std::uint64_t>(serial) * 0x9E3779B97F4A7C15u);
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdu;
    x ^= x >> 33;
    out[i] = kDigits[x % (sizeof kDigits - 1)];
  }
}

// Splits `target` into its directory (".", "/" or the part before the last
// slash) and its name.
bool splitTarget(const char* target, char (&dir)[kPathCapacity], const char*& name) {
  const char* slash = std::strrchr(target, '/');
  if (!slash) {
    std::memcpy(dir, ".", 2);
    name = target;
  } else {
    const std::size_t n = slash == target ? 1 : static_cast<std::size_t>(slash - target);
    std::memcpy(dir, target, n);
    dir[n] = '\0';
    name = slash + 1;
  }
  return name[0] != '\0';
}

// A temporary file beside `target` that will replace it; `old` is the file it
// replaces, or null.
Status beginRename(Replacement& r, const char* target, const struct stat* old) {
  char dir[kPathCapacity];
  const char* name = nullptr;
  if (!splitTarget(target, dir, name)) return statusOf(EISDIR);
  RenameState& state = renameState(r);
  if (std::strlen(name) >= sizeof state.name) return statusOf(ENAMETOOLONG);
  int dirFd;
  do {
    dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dirFd < 0 && retryInterrupted());
  if (dirFd < 0) return refusesNewFiles(errno) ? writeInPlace(errno) : lastStatus();
  char temporary[sizeof state.temporary] = ".kivXXXXXX";
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    fillRandom(temporary + 4, attempt);
    fd = ::openat(dirFd, temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) {
    const Status s = refusesNewFiles(errno) ? writeInPlace(errno) : lastStatus();
    ::close(dirFd);
    return s;
  }
  mode_t mode;
  bool kept = true;
  if (old) {
    mode = old->st_mode & 07777;
    struct stat made;
    if (::fstat(fd, &made) != 0 || ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
                                    ::fchown(fd, old->st_uid, old->st_gid) != 0)) {
      kept = false;
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  if (!kept || ::fchmod(fd, mode) != 0) {
    const Status s = kept ? lastStatus() : writeInPlace(EPERM);
    ::close(fd);
    ::unlinkat(dirFd, temporary, 0);
    ::close(dirFd);
    return s;
  }
  r.way = ReplacementWay::Rename;
  r.output.value = fd;
  r.ownsOutput = true;
  r.directory.value = dirFd;
  std::memcpy(state.name, name, std::strlen(name) + 1);
  std::memcpy(state.temporary, temporary, sizeof temporary);
  return kSuccess;
}

// A nameless file in the system's temporary directory, so that nothing is
// left behind whatever ends the process.
Status beginCopy(Replacement& r, int targetFd) {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || dir[0] != '/' || std::strlen(dir) > kPathCapacity - 16) dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without nameless files: a named one, unlinked at once.
    char name[kPathCapacity];
    std::snprintf(name, sizeof name, "%s/.kivXXXXXX", dir);
    fd = ::mkostemp(name, O_CLOEXEC);
    if (fd >= 0) ::unlink(name);
  }
  if (fd < 0) {
    const int e = errno;
    ::close(targetFd);
    return {Fault::NoScratchFile, e};
  }
  r.way = ReplacementWay::Copy;
  r.output.value = fd;
  r.ownsOutput = true;
  r.target.value = targetFd;
  return kSuccess;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Status beginReplacement(std::string_view path, Replacement& r) {
  r = Replacement{};
  char name[kPathCapacity];
  Status status = toCString(path, name);
  if (!ok(status)) return status;
  // Where the path finally leads, every link on the way checked first.
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
  status = resolveTarget(path, target, sizeof target, kind);
  if (!ok(status)) return status;
  int fd;
  do {
    fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && retryInterrupted());
  if (fd < 0) {
    if (errno != ENOENT) return lastStatus();
    // Nothing there yet: a new file where the links lead.
    status = beginRename(r, target, nullptr);
    return status.fault == Fault::NoTempFileHere ? statusOf(status.native) : status;
  }
  struct stat opened, out;
  if (::fstat(fd, &opened) != 0) {
    status = lastStatus();
    ::close(fd);
    return status;
  }
  if (::fstat(STDOUT_FILENO, &out) == 0 && sameFile(opened, out)) {
    // Standard output itself, at its own offset and with its own flags.
    ::close(fd);
    r.way = ReplacementWay::Stream;
    r.output = standardOutput();
    return kSuccess;
  }
  if (!S_ISREG(opened.st_mode)) {
    r.way = ReplacementWay::Stream;
    r.output.value = fd;
    r.ownsOutput = true;
    return kSuccess;
  }
  // Renamed only when the name the links lead to is the file that was opened.
  struct stat named;
  if (kind == PathKind::Regular && opened.st_nlink == 1 && ::stat(target, &named) == 0 &&
      sameFile(opened, named)) {
    status = beginRename(r, target, &opened);
    if (status.fault != Fault::NoTempFileHere) {
      ::close(fd);
      return status;
    }
  }
  return beginCopy(r, fd);
}

Status emptyFile(FileHandle file) {
  return ::ftruncate(fdOf(file), 0) != 0 ? lastStatus() : kSuccess;
}

void startWriting(FileHandle file) {
  (void)::sync_file_range(fdOf(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status syncData(FileHandle file) { return ::fdatasync(fdOf(file)) != 0 ? lastStatus() : kSuccess; }

Status renameOver(Replacement& r) {
  const RenameState& state = renameState(r);
  const int dir = fdOf(r.directory);
  return ::renameat(dir, state.temporary, dir, state.name) != 0 ? lastStatus() : kSuccess;
}

void removeTemporary(Replacement& r) {
  closeQuietly(r.output);
  ::unlinkat(fdOf(r.directory), renameState(r).temporary, 0);
}

Status syncEntries(FileHandle directory) {
  return ::fsync(fdOf(directory)) != 0 ? lastStatus() : kSuccess;
}

}  // namespace kiv
