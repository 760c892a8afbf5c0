#include "platform/posix/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/c_path.h"

namespace kiv {

namespace {

// The kernel's own limit of links in one path.
constexpr int kMostLinks = 40;
// The file system of /proc, whose links name open files rather than paths.
constexpr long kProcFileSystem = 0x9fa0;

int openDirectory(int at, const char* name) {
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The root as the process sees it. Taken through /proc where it can be, so
// that an emulator which lays a tree of its own over "/" for the paths it
// holds (qemu-user's library prefix) leaves every other path to the system.
int openRoot() {
  const int root = openDirectory(AT_FDCWD, "/proc/self/root");
  return root >= 0 ? root : openDirectory(AT_FDCWD, "/");
}

// Where a relative path's walk starts, and which it never closes: the
// working directory as AT_FDCWD, which needs no call to open (a walk that
// ends there opens it then), or a shared directory that the walk borrows.
int borrowed = AT_FDCWD;

void closeDirectory(int directory) {
  if (directory != AT_FDCWD && directory != borrowed) ::close(directory);
}

void moveTo(int& directory, int next) {
  closeDirectory(directory);
  directory = next;
}

bool statDirectory(int directory, struct stat& st) {
  return ::fstatat(directory, "", &st, AT_EMPTY_PATH) == 0;
}

// The rule for a link in a shared sticky directory, as the kernel applies it
// when its protection is on.
bool mayFollow(int directory, const struct stat& link) {
  struct stat holder;
  if (!statDirectory(directory, holder)) return false;
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == holder.st_uid || link.st_uid == ::geteuid();
}

bool heldBySystem(int directory) {
  struct statfs fs;
  const int seen = directory == AT_FDCWD ? ::statfs(".", &fs) : ::fstatfs(directory, &fs);
  return seen == 0 && fs.f_type == kProcFileSystem;
}

// fstatat by statx, which tells the file's attributes in the same call;
// fstatat itself where the system has no statx.
int statEnd(int directory, const char* name, int flags, WalkEnd& end) {
  struct statx x;
  if (::statx(directory, name, flags, STATX_BASIC_STATS, &x) != 0) {
    if (errno != ENOSYS) return -1;
    end.attributesKnown = false;
    return ::fstatat(directory, name, &end.file, flags);
  }
  struct stat& st = end.file;
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = static_cast<ino_t>(x.stx_ino);
  st.st_mode = static_cast<mode_t>(x.stx_mode);
  st.st_nlink = static_cast<nlink_t>(x.stx_nlink);
  st.st_uid = static_cast<uid_t>(x.stx_uid);
  st.st_gid = static_cast<gid_t>(x.stx_gid);
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  const auto time = [](const statx_timestamp& t) {
    struct timespec at = {};
    at.tv_sec = static_cast<time_t>(t.tv_sec);
    at.tv_nsec = static_cast<long>(t.tv_nsec);
    return at;
  };
  st.st_atim = time(x.stx_atime);
  st.st_mtim = time(x.stx_mtime);
  st.st_ctim = time(x.stx_ctime);
  end.attributesKnown = true;
  end.attributes = x.stx_attributes & x.stx_attributes_mask;
  return 0;
}

PathKind kindOf(const struct stat& st) {
  return S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Other;
}

Status endAt(WalkEnd& end, int directory, const char* name, std::size_t length) {
  if (directory == AT_FDCWD) directory = openDirectory(AT_FDCWD, ".");
  if (directory < 0) return lastStatus();
  end.directory = directory;
  std::memcpy(end.name, name, length);
  end.name[length] = '\0';
  return kSuccess;
}

// The path ends at `directory` itself.
Status endAtDirectory(WalkEnd& end, int directory) {
  if (!statDirectory(directory, end.file)) {
    const Status failure = lastStatus();
    closeDirectory(directory);
    return failure;
  }
  end.kind = PathKind::Other;
  return endAt(end, directory, ".", 1);
}

// For a run as root: the owner of the links of other users that the walk
// followed, which must own what the walk reaches.
struct ForeignLinks {
  bool met = false;
  uid_t owner = 0;
};

// Notes a link about to be followed; false when it is a second other user's.
bool noteLinkOwner(const struct stat& link, ForeignLinks& foreign, int& runsAsRoot) {
  if (runsAsRoot < 0) runsAsRoot = ::geteuid() == 0 ? 1 : 0;
  if (runsAsRoot == 0 || link.st_uid == 0) return true;
  if (foreign.met && foreign.owner != link.st_uid) return false;
  foreign.met = true;
  foreign.owner = link.st_uid;
  return true;
}

// Walks `path` from `borrowed`, an absolute path from the root.
// `endedAtOwnName` tells whether the walk ended at the path's own last name,
// no link followed there.
Status walk(std::string_view path, bool followLast, WalkEnd& end, WalkOwn* own,
            ForeignLinks& foreign, bool& endedAtOwnName) {
  int runsAsRoot = -1;
  end = WalkEnd{};
  endedAtOwnName = true;
  // What remains to be resolved; a link's target takes the link's place in it.
  char rest[kPathCapacity];
  const Status named = toCString(path, rest);
  if (!ok(named)) return named;
  if (rest[0] == '\0') return statusOf(ENOENT);
  int directory = rest[0] == '/' ? openRoot() : borrowed;
  if (directory < 0 && directory != AT_FDCWD) return lastStatus();
  const auto fail = [&](Status failure) {
    closeDirectory(directory);
    return failure;
  };
  std::size_t at = 0;
  int links = 0;
  for (;;) {
    while (rest[at] == '/') ++at;
    std::size_t length = 0;
    while (rest[at + length] != '\0' && rest[at + length] != '/') ++length;
    if (length == 0) return endAtDirectory(end, directory);
    std::size_t next = at + length;
    while (rest[next] == '/') ++next;
    // A name followed by "/" must be a directory, and the path then ends at it.
    const bool last = rest[next] == '\0';
    const bool slashAfter = next > at + length;
    if (length >= sizeof end.name) return fail(statusOf(ENAMETOOLONG));
    char name[sizeof end.name];
    std::memcpy(name, rest + at, length);
    name[length] = '\0';
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      if (name[1] == '.') {
        const int parent = openDirectory(directory, "..");
        if (parent < 0) return fail(lastStatus());
        moveTo(directory, parent);
      }
      if (last) return endAtDirectory(end, directory);
      at = next;
      continue;
    }
    const bool final = last && !slashAfter;
    if (final && !followLast) {
      if (statEnd(directory, name, AT_SYMLINK_NOFOLLOW, end) == 0) {
        end.kind = kindOf(end.file);
      } else if (errno != ENOENT) {
        return fail(lastStatus());
      }
      return endAt(end, directory, name, length);
    }
    // Most names are no link: a directory then opens as one, and the last
    // name is looked at in place, each in one call. A link fails both ways
    // and is taken below.
    if (!last) {
      const int inner = ::openat(directory, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) {
        moveTo(directory, inner);
        at = next;
        continue;
      }
    } else if (final) {
      if (statEnd(directory, name, AT_SYMLINK_NOFOLLOW, end) == 0) {
        if (!S_ISLNK(end.file.st_mode)) {
          end.kind = kindOf(end.file);
          return endAt(end, directory, name, length);
        }
        // The first link at the end is the path's own last component.
        if (own != nullptr && !own->known && statDirectory(directory, own->directory)) {
          own->known = true;
          std::memcpy(own->name, name, length + 1);
          own->file = end.file;
        }
      } else if (errno == ENOENT) {
        return endAt(end, directory, name, length);
      }
      end.file = {};
      end.attributesKnown = false;
    }
    const int fd = ::openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && final) return endAt(end, directory, name, length);
      // A new file's name cannot end in "/".
      if (errno == ENOENT && last) return fail(statusOf(EISDIR));
      return fail(lastStatus());
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const Status failure = lastStatus();
      ::close(fd);
      return fail(failure);
    }
    if (S_ISLNK(st.st_mode)) {
      endedAtOwnName = false;
      if (!mayFollow(directory, st)) {
        ::close(fd);
        return fail({Fault::UnsafeLink, EACCES});
      }
      if (!noteLinkOwner(st, foreign, runsAsRoot)) {
        ::close(fd);
        return fail(
            {Fault::ForeignLink, static_cast<int>(st.st_uid), static_cast<int>(foreign.owner)});
      }
      if (++links > kMostLinks) {
        ::close(fd);
        return fail(statusOf(ELOOP));
      }
      if (heldBySystem(directory)) {
        // /proc/self/fd/1 and its kind: only the kernel knows where they lead.
        ::close(fd);
        if (!final) {
          const int inner = openDirectory(directory, name);
          if (inner < 0) return fail(lastStatus());
          moveTo(directory, inner);
          if (last) return endAtDirectory(end, directory);
          at = next;
          continue;
        }
        if (statEnd(directory, name, 0, end) != 0) return fail(lastStatus());
        end.kind = kindOf(end.file);
        end.systemLink = true;
        return endAt(end, directory, name, length);
      }
      char target[kPathCapacity];
      const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
      ::close(fd);
      if (n < 0) return fail(lastStatus());
      if (n == 0) return fail(statusOf(ENOENT));
      const std::size_t size = static_cast<std::size_t>(n);
      // The target, then what followed the link ("/" kept when it ended the path).
      const std::size_t after = slashAfter && last ? at + length : next;
      const std::size_t kept = std::strlen(rest + after);
      if (size + 1 + kept >= sizeof rest) return fail(statusOf(ENAMETOOLONG));
      std::memmove(rest + size + (last ? 0 : 1), rest + after, kept + 1);
      std::memcpy(rest, target, size);
      if (!last) rest[size] = '/';
      if (target[0] == '/') {
        const int root = openRoot();
        if (root < 0) return fail(lastStatus());
        moveTo(directory, root);
      }
      at = 0;
      continue;
    }
    if (final) {
      ::close(fd);
      end.file = st;
      end.kind = kindOf(st);
      return endAt(end, directory, name, length);
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      return fail(statusOf(ENOTDIR));
    }
    moveTo(directory, fd);
    if (last) return endAtDirectory(end, directory);
    at = next;
  }
}

// The directories that walks with `share` keep, by the text before the last
// name of the path that led to each.
// A slot is free while it has no holders; the rest of it is written when it
// is taken. All zeros is every slot free, so that the table costs a run only
// the slots it takes: they are taken from the first, and looked at up to the
// last ever taken.
constexpr int kSharedDirectories = 40;
constexpr std::size_t kSharedPathCapacity = 256;
struct SharedDirectory {
  int holders;
  int fd;
  bool statusKnown;
  struct stat status;
  ForeignLinks foreign;  // the links of other users that led to it
  std::size_t length;
  char path[kSharedPathCapacity];
};
constinit SharedDirectory shared[kSharedDirectories] = {};
int sharedReached = 0;  // the slots ever taken

// The text before the path's last name, when the path ends in a name that
// a shared directory may hold: neither "." nor "..", no '/' after it.
bool directoryPart(std::string_view path, std::string_view& part) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size() || slash == 0) return false;
  const std::string_view name = path.substr(slash + 1);
  if (name == "." || name == ".." || slash >= kSharedPathCapacity) return false;
  part = path.substr(0, slash);
  return part.find('\0') == std::string_view::npos;
}

int sharedSlot(std::string_view part) {
  for (int i = 0; i < sharedReached; ++i) {
    const SharedDirectory& d = shared[i];
    if (d.holders > 0 && std::string_view(d.path, d.length) == part) return i;
  }
  return -1;
}

// What the links of another user, if any, lead to must be that user's: the
// file reached, or the directory that a new one would be made in.
Status checkForeignOwner(const ForeignLinks& foreign, WalkEnd& end) {
  if (!foreign.met) return kSuccess;
  struct stat reached = end.file;
  if (end.kind == PathKind::Missing && !directoryStatus(end, reached)) {
    const Status failure = lastStatus();
    releaseWalk(end);
    return failure;
  }
  if (reached.st_uid == foreign.owner) return kSuccess;
  releaseWalk(end);
  return {Fault::ForeignLink, static_cast<int>(foreign.owner), static_cast<int>(reached.st_uid)};
}

}  // namespace

Status walkPath(std::string_view path, bool followLast, WalkEnd& end, WalkOwn* own, bool share) {
  std::string_view part;
  const bool shareable = share && directoryPart(path, part);
  const int slot = shareable ? sharedSlot(part) : -1;
  bool endedAtOwnName = true;
  if (slot >= 0) {
    // Only the last name is left to walk, from the directory its path led to.
    SharedDirectory& d = shared[slot];
    ForeignLinks foreign = d.foreign;
    borrowed = d.fd;
    const Status status =
        walk(path.substr(part.size() + 1), followLast, end, own, foreign, endedAtOwnName);
    borrowed = AT_FDCWD;
    if (!ok(status)) return status;
    if (end.directory == d.fd) {
      end.shared = slot;
      ++d.holders;
    }
    return checkForeignOwner(foreign, end);
  }
  ForeignLinks foreign;
  const Status status = walk(path, followLast, end, own, foreign, endedAtOwnName);
  if (!ok(status)) return status;
  if (shareable && endedAtOwnName && std::strcmp(end.name, ".") != 0) {
    for (int i = 0; i < kSharedDirectories; ++i) {
      SharedDirectory& d = shared[i];
      if (d.holders > 0) continue;
      d.holders = 1;
      if (i == sharedReached) ++sharedReached;
      d.fd = end.directory;
      d.statusKnown = false;
      d.foreign = foreign;
      d.length = part.size();
      std::memcpy(d.path, part.data(), part.size());
      end.shared = i;
      break;
    }
  }
  return checkForeignOwner(foreign, end);
}

bool directoryStatus(const WalkEnd& end, struct stat& st) {
  if (end.shared < 0) return ::fstat(end.directory, &st) == 0;
  SharedDirectory& d = shared[end.shared];
  if (!d.statusKnown) d.statusKnown = ::fstat(d.fd, &d.status) == 0;
  st = d.status;
  return d.statusKnown;
}

void releaseWalk(WalkEnd& end) {
  if (end.shared >= 0) {
    SharedDirectory& d = shared[end.shared];
    if (--d.holders == 0) ::close(d.fd);
  } else if (end.directory >= 0) {
    ::close(end.directory);
  }
  end.directory = -1;
  end.shared = -1;
}

}  // namespace kiv
