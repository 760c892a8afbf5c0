// Replacing a file on POSIX systems. A Rename composes the new content in a
// nameless file (O_TMPFILE) in the file's own directory, which no signal, not
// even SIGKILL, and no power cut can leave behind; it gets its temporary name
// ".kivXXXXXX" only at the commit, with every signal held until the rename
// over the file has taken place. Where the file system refuses nameless
// files, the temporary file is named from the start, and every signal whose
// default action ends the process (but the break's, which the run's own path
// handles) removes it first and then ends the process as that signal would.
#include "platform/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal/journal.h"
#include "platform/internal/replacement_system.h"
#include "platform/posix/c_path.h"
#include "platform/posix/directory_entries.h"
#include "platform/posix/path_walk.h"
#include "platform/posix/temporaries.h"

namespace kiv {

namespace {

// A Rename renames by names within its directory's descriptor.
struct RenameState {
  char name[256];      // the file's name in its directory
  char temporary[16];  // the temporary file's name there, once it has one
  bool named;          // the temporary file has its name
  int directory;       // the directory's descriptor, for the signal handler
  RenameState* next;   // the named temporary files in hand
};

RenameState& renameState(Replacement& r) { return stateOf<RenameState>(r); }

// The named temporary files in hand, linked through the replacements' own
// records so that there is no limit to them. Changed only while every signal
// is held; read by the handler of the signals that end the process.
RenameState* namedTemporaries = nullptr;

void holdSignals(sigset_t& before) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
}

void releaseSignals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

void unlist(RenameState& state) {
  for (RenameState** at = &namedTemporaries; *at != nullptr; at = &(*at)->next) {
    if (*at == &state) {
      *at = state.next;
      break;
    }
  }
  state.next = nullptr;
}

// Removes every named temporary file, then ends the process by the signal.
void onEndingSignal(int signal) {
  removeNamedTemporaries();
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  // Delivered once the handler returns, the signal now unhandled.
  ::raise(signal);
}

// The signals whose default action ends the process, but the break's and
// those that cannot be caught. SIGBUS is the mapped file's own
// (platform/posix/mapped_file.cpp), whose handler removes them too. SIGPIPE and SIGXFSZ are ignored
// by the run.
void catchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  constexpr int kSignals[] = {
      SIGALRM,   SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPIPE,
      SIGIO,     SIGSYS,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGILL,  SIGSEGV,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  struct sigaction action = {};
  action.sa_handler = onEndingSignal;
  sigfillset(&action.sa_mask);
  const auto take = [&](int signal) {
    struct sigaction old = {};
    // One that is ignored, or already handled, stays so.
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    sigaction(signal, &action, nullptr);
  };
  for (const int signal : kSignals) take(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) take(signal);
}

bool refusesNewFiles(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A file system without nameless files, or a kernel older than them.
bool refusesNamelessFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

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

// Gives the temporary file a fresh name in `directory` by `make`, which
// returns 0 or fails with errno; tries again while the name is taken.
template <typename Make>
int nameTemporary(char (&temporary)[16], Make make) {
  std::memcpy(temporary, ".kivXXXXXX", 11);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    fillRandom(temporary + 4, attempt);
    if (make(temporary) == 0) return 0;
    if (errno != EEXIST && errno != EINTR) break;
  }
  return -1;
}

// The nameless file can be given a name at the commit: through /proc, or by
// its descriptor, which needs a privilege.
bool namelessFilesLinkable() { return ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0; }

Status linkNameless(int fd, RenameState& state) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const int made = nameTemporary(state.temporary, [&](const char* name) {
    if (::linkat(AT_FDCWD, self, state.directory, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST || errno == EINTR) return -1;
    return ::linkat(fd, "", state.directory, name, AT_EMPTY_PATH);
  });
  if (made != 0) return lastStatus();
  state.named = true;
  return kSuccess;
}

bool sameFile(const struct stat& a, const struct stat& b);

// Puts the file back as the journal `fd` in `directory` keeps it, when the
// journal is whole and the file is still the one it was written for.
void restoreFromJournal(int directory, int fd) {
  JournalFacts facts;
  if (!readJournal(FileHandle{fd}, facts)) return;
  facts.name[facts.nameLength] = '\0';
  const int file = ::openat(directory, facts.name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return;
  FileId id;
  if (ok(identityOf(FileHandle{file}, id)) && sameFile(id, facts.file)) {
    (void)restoreJournal(FileHandle{fd}, facts, FileHandle{file});
  }
  ::close(file);
}

// The directories whose leftovers this run has removed, each once.
constexpr int kMostCleanedDirectories = 64;
FileId cleaned[kMostCleanedDirectories];
int cleanedCount = 0;

// Removes the temporary files of the run's own making in `directory` (whose
// identity is `id`, asked of the system when unknown) that no live run
// holds, a journal once its file is put back. A run holds the lock of each
// temporary file from before it has a name to its rename, so one whose lock
// is free was left by a run that a kill or a power cut ended in between.
// Only regular files of the running user with one link, named as its
// temporary files, are taken; no link is followed, and nothing else is
// removed. Each directory once a run.
void removeLeftTemporaries(int directory, FileId id = {}) {
  if (!id.known && !ok(identityOf(FileHandle{directory}, id))) return;
  for (int i = 0; i < cleanedCount; ++i) {
    if (sameFile(cleaned[i], id)) return;
  }
  if (cleanedCount < kMostCleanedDirectories) cleaned[cleanedCount++] = id;
  uid_t user = 0;
  bool userKnown = false;
  (void)visitEntries(directory, ".", [&](const char* name, unsigned char) {
    if (!namedAsTemporary(name)) return;
    if (!userKnown) user = ::geteuid();
    userKnown = true;
    const int fd =
        ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    struct stat named;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user && st.st_nlink == 1 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, st)) {
      // A journal puts its file back first; the file is synced before the
      // journal goes.
      restoreFromJournal(directory, fd);
      ::unlinkat(directory, name, 0);
    }
    ::close(fd);
  });
}

// The temporary file that will replace the file `name` in the directory `at`;
// `old` is the file it replaces, or null.
Status beginRenameAt(Replacement& r, int at, const char* name, const struct stat* old) {
  RenameState& state = renameState(r);
  int dirFd;
  do {
    dirFd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dirFd < 0 && retryInterrupted());
  if (dirFd < 0) return refusesNewFiles(errno) ? writeInPlace(errno) : lastStatus();
  removeLeftTemporaries(dirFd);
  std::memcpy(state.name, name, std::strlen(name) + 1);
  state.named = false;
  state.directory = dirFd;
  state.next = nullptr;
  int fd = -1;
  int error = EOPNOTSUPP;
  if (namelessFilesLinkable()) {
    fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0600);
    error = errno;
    // Held from before it has a name, so that no other run takes it for a
    // leftover.
    if (fd >= 0) (void)::flock(fd, LOCK_EX);
  }
  if (fd < 0 && refusesNamelessFiles(error)) {
    sigset_t before;
    holdSignals(before);
    catchEndingSignals();
    if (nameTemporary(state.temporary, [&](const char* temporary) {
          fd = ::openat(dirFd, temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
          if (fd >= 0) (void)::flock(fd, LOCK_EX);
          return fd < 0 ? -1 : 0;
        }) == 0) {
      state.named = true;
      state.next = namedTemporaries;
      namedTemporaries = &state;
    }
    error = errno;
    releaseSignals(before);
  }
  if (fd < 0) {
    const Status s = refusesNewFiles(error) ? writeInPlace(error) : statusOf(error);
    ::close(dirFd);
    return s;
  }
  r.output.value = fd;
  r.directory.value = dirFd;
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
    // A root run's new file in another user's directory is that user's, so
    // that the board's own runs can replace it later.
    struct stat holder;
    if (::geteuid() == 0 && ::fstat(dirFd, &holder) == 0 && holder.st_uid != 0 &&
        ::fchown(fd, holder.st_uid, holder.st_gid) != 0) {
      kept = false;
    }
  }
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  if (!kept || ::fchmod(fd, mode) != 0) {
    const Status s = kept ? lastStatus() : writeInPlace(EPERM);
    removeTemporary(r);
    ::close(dirFd);
    r = Replacement{};
    return s;
  }
  r.way = ReplacementWay::Rename;
  r.ownsOutput = true;
  return kSuccess;
}

// A nameless file in the system's temporary directory, so that nothing is
// left behind whatever ends the process. `original` reads the file itself,
// to keep what the new content will overwrite.
Status beginCopyWith(Replacement& r, int targetFd, int originalFd) {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || dir[0] != '/' || std::strlen(dir) > kPathCapacity - 16) dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without nameless files: a named one, unlinked before any
    // signal can end the process.
    char name[kPathCapacity];
    std::snprintf(name, sizeof name, "%s/.kivXXXXXX", dir);
    sigset_t before;
    holdSignals(before);
    fd = ::mkostemp(name, O_CLOEXEC);
    if (fd >= 0) ::unlink(name);
    releaseSignals(before);
  }
  if (fd < 0) {
    const int e = errno;
    ::close(targetFd);
    if (originalFd >= 0) ::close(originalFd);
    return {Fault::NoScratchFile, e};
  }
  r.way = ReplacementWay::Copy;
  r.output.value = fd;
  r.ownsOutput = true;
  r.target.value = targetFd;
  r.original.value = originalFd;
  CopyState& state = *new (r.state) CopyState;
  state.length = std::strlen(dir);
  std::memcpy(state.directory, dir, state.length);
  return kSuccess;
}

// Opens a file to be read for the comparison with new content: without
// touching its time of last access where the running user may ask that (its
// owner, or a user with the privilege).
int openForComparison(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_NOATIME);
  } while (fd < 0 && retryInterrupted());
  if (fd >= 0 || errno != EPERM) return fd;
  do {
    fd = ::openat(at, name, flags);
  } while (fd < 0 && retryInterrupted());
  return fd;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file opened through a link of the system's own (/proc/self/fd/N), by
// the path that link shows, when that path still names the same file.
bool walkToOpenFile(const WalkEnd& end, const struct stat& opened, WalkEnd& named) {
  char path[kPathCapacity];
  const ssize_t n = ::readlinkat(end.directory, end.name, path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return false;
  if (!ok(walkPath(std::string_view(path, static_cast<std::size_t>(n)), true, named))) {
    return false;
  }
  if (named.kind == PathKind::Regular && !named.systemLink && sameFile(named.file, opened)) {
    return true;
  }
  releaseWalk(named);
  return false;
}

// What openTarget learned of the file it opened.
struct stat& openedStat(ReplacedTarget& target) {
  static_assert(sizeof(struct stat) <= sizeof target.system);
  return *std::launder(reinterpret_cast<struct stat*>(target.system));
}
const struct stat& openedStat(const ReplacedTarget& target) {
  return openedStat(const_cast<ReplacedTarget&>(target));
}

// The flags of a file opened where the walk ended: no link is followed
// there but the system's own.
int endFlags(const WalkEnd& end, int flags) {
  return flags | O_NOCTTY | O_CLOEXEC | (end.systemLink ? 0 : O_NOFOLLOW);
}

}  // namespace

void removeNamedTemporaries() {
  for (const RenameState* s = namedTemporaries; s != nullptr; s = s->next) {
    ::unlinkat(s->directory, s->temporary, 0);
  }
}

Status openTarget(const HeldPlace& place, ReplacedTarget& target) {
  const WalkEnd& end = heldEnd(place);
  int fd;
  do {
    fd = ::openat(end.directory, end.name, endFlags(end, O_WRONLY));
  } while (fd < 0 && retryInterrupted());
  if (fd < 0) {
    if (errno != ENOENT || end.systemLink) return lastStatus();
    target.kind = TargetKind::Missing;
    return kSuccess;
  }
  struct stat& opened = *new (target.system) struct stat;
  if (::fstat(fd, &opened) != 0) {
    const Status status = lastStatus();
    ::close(fd);
    return status;
  }
  target.file.value = fd;
  const struct stat* out = standardOutputStat();
  if (out != nullptr && sameFile(opened, *out)) {
    target.kind = TargetKind::StandardOutput;
  } else if (!S_ISREG(opened.st_mode)) {
    target.kind = TargetKind::Other;
  } else {
    target.kind = TargetKind::Regular;
    target.renamable = opened.st_nlink == 1;
  }
  return kSuccess;
}

Status beginRename(Replacement& r, const HeldPlace& place, const ReplacedTarget* old) {
  const WalkEnd& end = heldEnd(place);
  if (old == nullptr) {
    // Nothing there yet: a new file where the links lead.
    const Status status = beginRenameAt(r, end.directory, end.name, nullptr);
    return status.fault == Fault::NoTempFileHere ? statusOf(status.native) : status;
  }
  const struct stat& opened = openedStat(*old);
  if (!end.systemLink) return beginRenameAt(r, end.directory, end.name, &opened);
  // Renamed by the name of the file that the system's link names.
  WalkEnd named;
  if (!walkToOpenFile(end, opened, named)) return writeInPlace(0);
  const Status status = beginRenameAt(r, named.directory, named.name, &opened);
  releaseWalk(named);
  return status;
}

Status beginCopy(Replacement& r, const HeldPlace& place, ReplacedTarget& target) {
  const WalkEnd& end = heldEnd(place);
  int original = openForComparison(end.directory, end.name, endFlags(end, O_RDONLY | O_NONBLOCK));
  struct stat read;
  if (original >= 0 && (::fstat(original, &read) != 0 || !sameFile(read, openedStat(target)))) {
    ::close(original);
    original = -1;
  }
  const int fd = fdOf(target.file);
  target.file = kNoFile;
  const Status status = beginCopyWith(r, fd, original);
  if (!ok(status) || end.systemLink) return status;
  // The journal's directory: the file's own, open to be written and synced.
  CopyState& state = copyState(r);
  std::memcpy(state.name, end.name, std::strlen(end.name) + 1);
  const int directory = ::openat(end.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    removeLeftTemporaries(directory);
    r.directory.value = directory;
  }
  return status;
}

void restoreLeftWrites(const HeldPlace& place) {
  if (place.held) removeLeftTemporaries(heldEnd(place).directory, place.target.directory);
}

Status keepJournal(Replacement& r) {
  CopyState& state = copyState(r);
  if (!isOpen(r.directory) || !isOpen(r.original)) return kSuccess;
  const int directory = fdOf(r.directory);
  int fd = -1;
  if (nameTemporary(state.journal, [&](const char* name) {
        fd = ::openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) (void)::flock(fd, LOCK_EX);
        return fd < 0 ? -1 : 0;
      }) != 0) {
    // A directory that takes no new file keeps no journal: the write is
    // undone only within the run, as it was.
    return refusesNewFiles(errno) ? kSuccess : lastStatus();
  }
  state.journalFile.value = fd;
  Status status = writeJournal(state.journalFile, r.original, state.name);
  // On the disk, its name too, before the file is touched.
  if (ok(status)) status = syncData(state.journalFile);
  if (ok(status)) status = syncEntries(r.directory);
  if (!ok(status)) dropJournal(r);
  return status;
}

void dropJournal(Replacement& r) {
  CopyState& state = copyState(r);
  if (!isOpen(state.journalFile)) return;
  ::unlinkat(fdOf(r.directory), state.journal, 0);
  closeQuietly(state.journalFile);
}

FileHandle openToCompare(const HeldPlace& place, std::uint64_t& length) {
  if (!ok(place.walked)) return kNoFile;
  const WalkEnd& end = heldEnd(place);
  int fd = -1;
  if (end.kind == PathKind::Regular) {
    fd = openForComparison(end.directory, end.name, endFlags(end, O_RDONLY | O_NONBLOCK));
  }
  struct stat opened;
  const struct stat* out = standardOutputStat();
  // Standard output is written to, whatever it holds.
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
                  (out != nullptr && sameFile(opened, *out)))) {
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) length = static_cast<std::uint64_t>(opened.st_size);
  FileHandle file;
  file.value = fd;
  return file;
}

Status reserveSpace(FileHandle file, std::uint64_t length) {
  if (length == 0) return kSuccess;
  int done;
  do {
    done = ::fallocate(fdOf(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (done != 0 && errno == EINTR);
  // A file system that cannot reserve: what is overwritten is put back instead.
  if (done != 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) return kSuccess;
  return done != 0 ? lastStatus() : kSuccess;
}

void startWriting(FileHandle file) {
  (void)::sync_file_range(fdOf(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status syncData(FileHandle file) { return ::fdatasync(fdOf(file)) != 0 ? lastStatus() : kSuccess; }

// The temporary file's name, where it had none, and the rename over the file
// take place with every signal held, so that no signal can come between them.
Status renameOver(Replacement& r) {
  RenameState& state = renameState(r);
  sigset_t before;
  holdSignals(before);
  Status status = state.named ? kSuccess : linkNameless(fdOf(r.output), state);
  if (ok(status)) status = closeChecked(r.output);
  if (ok(status) &&
      ::renameat(state.directory, state.temporary, state.directory, state.name) != 0) {
    status = lastStatus();
  }
  if (ok(status)) {
    state.named = false;
    unlist(state);
  }
  releaseSignals(before);
  return status;
}

FileHandle openReplaced(Replacement& r) {
  RenameState& state = renameState(r);
  const int fd = openForComparison(state.directory, state.name,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0) return kNoFile;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  FileHandle file;
  file.value = fd;
  return file;
}

void removeTemporary(Replacement& r) {
  closeQuietly(r.output);
  RenameState& state = renameState(r);
  if (!state.named) return;
  sigset_t before;
  holdSignals(before);
  ::unlinkat(state.directory, state.temporary, 0);
  state.named = false;
  unlist(state);
  releaseSignals(before);
}

Status syncEntries(FileHandle directory) {
  return ::fsync(fdOf(directory)) != 0 ? lastStatus() : kSuccess;
}

}  // namespace kiv
