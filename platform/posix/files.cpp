/*
 * Opens, reads, writes, lists and identifies files through POSIX calls, reporting failures as a
 * Status. A path is first copied by toCString into a stack buffer of kPathCapacity bytes, the form
 * the system calls take. The openFixed functions and identityOfFixedFile go through withAnyCase,
 * which tries the path as written and only then searches its directory for a name in other case.
 * matchCaseOfPath corrects a path component by component instead, and matchCaseAtPlace only the
 * last name, in the directory that holdPlace keeps open until releasePlace. A handle from an
 * opener stays open until closeFile.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal/file_transfer.h"
#include "platform/letter_case.h"
#include "platform/posix/c_path.h"
#include "platform/posix/directory_entries.h"
#include "platform/posix/path_walk.h"

namespace kiv {

namespace {

// PATH_MAX counts the ending NUL, so a stack array of kPathCapacity bytes holds the longest path a
// single system call takes.
static_assert(kPathCapacity >= PATH_MAX);

// EBADF is what the kernel itself reports for a bad descriptor; here it is answered without a
// call.
constexpr Status kNotOpen = {Fault::BadHandle, EBADF};

// Inode numbers repeat from one file system to the next, so the device is part of the identity.
// `known` tells a real identity from a default one.
FileId idOf(const struct stat& st) {
  FileId id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  return id;
}

// Opens the path with `flags`; a file it makes gets 0666 less the umask.
Status openPath(std::string_view path, int flags, FileHandle& file) {
  char name[kPathCapacity];
  // Cleared before anything can fail, so that no error leaves an old descriptor in `file`.
  file = kNoFile;
  const Status named = toCString(path, name);
  if (!ok(named)) return named;
  int fd;
  do {
    // Close-on-exec is set by the open itself, so a child started by another thread cannot inherit
    // the descriptor in between. O_NOCTTY keeps a terminal opened by path from becoming the
    // controlling one.
    fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && retryInterrupted());
  if (fd < 0) return lastStatus();
  file.value = fd;
  return kSuccess;
}

// A program can set the modification time back, but the change time is set by the system, so the
// two together show more than either. Both are in nanoseconds: 5 s and 20 ns give 5000000020.
FileVersion versionFrom(const struct stat& st) {
  FileVersion version;
  version.id = idOf(st);
  version.length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  version.modified =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  version.changed =
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return version;
}

// Opened without waiting for a FIFO's writer; only a regular file stays open.
Status openRegular(std::string_view path, FileHandle& file, FileVersion* seen) {
  const Status status = openPath(path, O_RDONLY | O_NONBLOCK, file);
  if (!ok(status)) return status;
  struct stat st;
  const int fd = static_cast<int>(file.value);
  // Of the flags F_SETFL changes, the open set O_NONBLOCK alone.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    const Status failure = S_ISREG(st.st_mode) ? lastStatus() : Status{Fault::NotRegular, 0};
    ::close(fd);
    file = kNoFile;
    return failure;
  }
  // Taken from the fstat of the open descriptor, so it describes the file actually opened even if
  // the path has been renamed since.
  if (seen != nullptr) *seen = versionFrom(st);
  return kSuccess;
}

// The directory part of a path (up to and including its last '/') and its
// last component.
struct PathParts {
  std::string_view directory;
  std::string_view base;
};

// Directory and base joined give the path again: "a/b.txt" splits into "a/" and "b.txt", "/b" into
// "/" and "b", and "a/" leaves an empty base.
PathParts partsOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // An empty directory part that still points into the path, so that copying
  // it never passes a null pointer.
  if (slash == std::string_view::npos) return {path.substr(0, 0), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Lists the directory of `parts` with visitEntries; false when it has no
// last component or cannot be listed.
template <typename Visit>
bool visitDirectoryOf(PathParts parts, Visit visit) {
  // The 256 bytes are an entry name of up to 255 and its NUL. This is what lets findAnyCase join
  // directory and match in kPathCapacity bytes without a check of its own.
  if (parts.base.empty() || parts.directory.size() + 256 >= kPathCapacity) return false;
  char dir[kPathCapacity];
  if (parts.directory.empty()) {
    std::memcpy(dir, ".", 2);
  } else {
    std::memcpy(dir, parts.directory.data(), parts.directory.size());
    dir[parts.directory.size()] = '\0';
  }
  return visitEntries(AT_FDCWD, dir, visit);
}

// Finds the entries of the path's directory that match its last component
// regardless of case; `found` receives the first. Returns their number.
// REQUIRES: `found` has room for kPathCapacity bytes.
int findAnyCase(std::string_view path, char* found) {
  const PathParts parts = partsOf(path);
  // Stays zero for a directory that cannot be listed, as for one without a match, and `found` is
  // then not written. Counting goes on past the first match so that callers can tell one from
  // several.
  int matches = 0;
  (void)visitDirectoryOf(parts, [&](const char* name, unsigned char) {
    if (!sameIgnoringCase(name, parts.base)) return;
    if (++matches == 1) {
      // The entry's name matches `base`, so it has base's length, which fits.
      std::memcpy(found, parts.directory.data(), parts.directory.size());
      std::memcpy(found + parts.directory.size(), name, parts.base.size());
      found[parts.directory.size() + parts.base.size()] = '\0';
    }
  });
  return matches;
}

constexpr Status kAmbiguous = {Fault::Ambiguous, 0};

// Calls `call` with the path, and when that names nothing, once more with the
// one entry of its directory that matches it ignoring case.
template <typename Call>
Status withAnyCase(std::string_view path, Call call) {
  // A path that exists as written wins over names that differ in case, and a failure other than
  // NotFound is final. `call` can run twice, so it has to reset its own outputs.
  const Status status = call(path);
  if (status.fault != Fault::NotFound || path.find('\0') != std::string_view::npos) return status;
  char found[kPathCapacity];
  const int matches = findAnyCase(path, found);
  if (matches == 0) return status;
  // With "readme" and "README" present and "Readme" asked for, neither is chosen.
  if (matches > 1) return kAmbiguous;
  return call(std::string_view(found));
}

}  // namespace

Status openFixedFile(std::string_view path, FileHandle& file) {
  return withAnyCase(path, [&](std::string_view p) { return openPath(p, O_RDONLY, file); });
}

// A directory under the exact name fails as NotRegular, not NotFound, so no entry in other case is
// tried in its place.
Status openFixedRegularFile(std::string_view path, FileHandle& file, FileVersion* seen) {
  return withAnyCase(path, [&](std::string_view p) { return openRegular(p, file, seen); });
}

Status identityOfFixedFile(std::string_view path, FileId& id) {
  return withAnyCase(path, [&](std::string_view p) { return identityOfPath(p, id); });
}

Status listDirectory(std::string_view directory, EntryVisitor visit, void* context) {
  char name[kPathCapacity];
  const Status named = toCString(directory, name);
  if (!ok(named)) return named;
  const bool listed = visitEntries(AT_FDCWD, name, [&](const char* entry, unsigned char type) {
    // Some file systems do not tell the type while listing, so a visitor must expect Unknown.
    // Directories arrive as Other.
    const EntryKind kind = type == DT_REG       ? EntryKind::Regular
                           : type == DT_LNK     ? EntryKind::Link
                           : type == DT_UNKNOWN ? EntryKind::Unknown
                                                : EntryKind::Other;
    visit(context, entry, kind);
  });
  return listed ? kSuccess : lastStatus();
}

// Writes the matches as one list, each with the directory part before it, and returns the bytes
// written, with no NUL added. The result is 0 when nothing matches or the directory cannot be
// listed.
std::size_t listCaseMatches(std::string_view path, char* names, std::size_t capacity) {
  const PathParts parts = partsOf(path);
  // Every match has the base's length; a few are enough to show the operator.
  constexpr int kShown = 16;
  char matches[kShown][256];
  int count = 0;
  bool more = false;
  if (!visitDirectoryOf(parts, [&](const char* name, unsigned char) {
        if (!sameIgnoringCase(name, parts.base)) return;
        // A seventeenth match is only noted. Which sixteen are kept follows the order of the
        // directory, since sorting comes afterwards.
        if (count == kShown) {
          more = true;
          return;
        }
        std::memcpy(matches[count], name, parts.base.size() + 1);
        ++count;
      })) {
    return 0;
  }
  std::qsort(matches, static_cast<std::size_t>(count), sizeof matches[0],
             [](const void* a, const void* b) {
               return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
             });
  // Whole names only, with room kept for the mark that more match.
  constexpr std::string_view kMore = ", ...";
  std::size_t n = 0;
  const auto add = [&](std::string_view s) {
    std::memcpy(names + n, s.data(), s.size());
    n += s.size();
  };
  for (int i = 0; i < count; ++i) {
    const std::size_t size = (i > 0 ? 2 : 0) + parts.directory.size() + parts.base.size();
    const bool last = i + 1 == count && !more;
    // Any name but the last must leave 5 bytes for the mark. For "d/AB" and "d/Ab", a capacity of
    // 10 takes both (4 + 6), while 9 takes the first (4 + 5) and then the mark, giving "d/AB,
    // ...".
    if (n + size + (last ? 0 : kMore.size()) > capacity) {
      more = true;
      break;
    }
    if (i > 0) add(", ");
    add(parts.directory);
    add(std::string_view(matches[i], parts.base.size()));
  }
  if (more && n + kMore.size() <= capacity) add(kMore);
  return n;
}

// stat follows links, so a link to a directory counts as one; any failure gives false.
bool namesDirectory(std::string_view path) {
  char name[kPathCapacity];
  struct stat st;
  return ok(toCString(path, name)) && ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

Status readUpTo(FileHandle file, void* buffer, std::size_t n, std::size_t& got,
                const std::uint64_t* at, bool regular) {
  // Counts what has arrived even when a later read fails, so the bytes before `got` are valid
  // beside an error. Reading with `at` leaves the file's own position alone; without it the
  // position moves.
  got = 0;
  if (!isOpen(file)) return kNotOpen;
  auto* p = static_cast<unsigned char*>(buffer);
  while (got < n) {
    const ssize_t r = at == nullptr
                          ? ::read(fdOf(file), p + got, n - got)
                          : ::pread(fdOf(file), p + got, n - got, static_cast<off_t>(*at + got));
    if (r < 0) {
      if (retryInterrupted()) continue;
      return lastStatus();
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
    // Asked for 4096 and given 1000, a regular file is taken to have ended, which saves the read
    // that would return 0. A pipe may just be slow, so there the loop goes on.
    if (regular && got < n) break;
  }
  return kSuccess;
}

// A write may take only part of the data. If the first of 10000 bytes takes 4096, `done` becomes
// 4096 and `n` 5904, and the next pwrite goes to `*at` + 4096. On failure the caller is not told
// how much was written.
Status writeFrom(FileHandle file, const void* data, std::size_t n, const std::uint64_t* at) {
  if (!isOpen(file)) return kNotOpen;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t done = 0;
  while (n > 0) {
    const ssize_t w = at == nullptr ? ::write(fdOf(file), p, n)
                                    : ::pwrite(fdOf(file), p, n, static_cast<off_t>(*at + done));
    if (w < 0) {
      if (retryInterrupted()) continue;
      return lastStatus();
    }
    p += w;
    done += static_cast<std::uint64_t>(w);
    n -= static_cast<std::size_t>(w);
  }
  return kSuccess;
}

Status closeFile(FileHandle file) {
  if (!isOpen(file)) return kNotOpen;
  // Linux releases the descriptor even when close reports EINTR; never retry.
  if (::close(fdOf(file)) != 0 && errno != EINTR) return lastStatus();
  return kSuccess;
}

Status setFileLength(FileHandle file, std::uint64_t length) {
  if (!isOpen(file)) return kNotOpen;
  return ::ftruncate(fdOf(file), static_cast<off_t>(length)) != 0 ? lastStatus() : kSuccess;
}

Status fileLength(FileHandle file, std::uint64_t& length) {
  // Zero also on failure, so only the Status tells an empty file from an error.
  length = 0;
  struct stat st;
  if (!isOpen(file)) return kNotOpen;
  if (::fstat(fdOf(file), &st) != 0) return lastStatus();
  length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return kSuccess;
}

Status identityOf(FileHandle file, FileId& id) {
  // Reset first, so that a failure leaves no identity of an earlier file behind.
  id = FileId{};
  struct stat st;
  if (!isOpen(file)) return kNotOpen;
  if (::fstat(fdOf(file), &st) != 0) return lastStatus();
  id = idOf(st);
  return kSuccess;
}

Status versionOf(FileHandle file, FileVersion& version) {
  version = FileVersion{};
  struct stat st;
  if (!isOpen(file)) return kNotOpen;
  if (::fstat(fdOf(file), &st) != 0) return lastStatus();
  version = versionFrom(st);
  return kSuccess;
}

Status identityOfPath(std::string_view path, FileId& id) {
  id = FileId{};
  char name[kPathCapacity];
  const Status named = toCString(path, name);
  if (!ok(named)) return named;
  struct stat st;
  // stat follows links, so a link and the file it leads to give the same identity.
  if (::stat(name, &st) != 0) return lastStatus();
  id = idOf(st);
  return kSuccess;
}

void adviseSequential(FileHandle file) {
  // A length of 0 means up to the end of the file. This is only a hint, so its result is ignored.
  if (isOpen(file)) (void)::posix_fadvise(fdOf(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Each byte gives one byte, so the length is kept, and no NUL is added. A name longer than
// `capacity` is refused with a length of 0 rather than cut.
bool pathFromBoard(std::string_view board, char* out, std::size_t capacity, std::size_t& length) {
  length = board.size() <= capacity ? board.size() : 0;
  for (std::size_t i = 0; i < length; ++i) out[i] = board[i] == '\\' ? '/' : board[i];
  return board.size() <= capacity;
}

// "C:" and "c:x" have a drive; "1:" and "C" do not.
bool hasForeignDrive(std::string_view board) {
  return board.size() >= 2 && upperLetter(board[0]) >= 'A' && upperLetter(board[0]) <= 'Z' &&
         board[1] == ':';
}

// Works from the left and in place, since a later component can be looked up only beneath
// corrected ones. With "/data/foo" on disk, "/data/Foo/x" passes at "/data", becomes "/data/foo/x"
// at the second component, and goes on from there. Only ambiguity is a failure; a path left as it
// was is a success.
Status matchCaseOfPath(char* path, std::size_t length, std::size_t& ambiguousLength) {
  ambiguousLength = 0;
  char prefix[kPathCapacity];
  if (length >= sizeof prefix || std::memchr(path, '\0', length) != nullptr) return kSuccess;
  for (std::size_t start = 0, end = 0; start < length; start = end) {
    if (path[start] == '/') {
      end = start + 1;
      continue;
    }
    end = start;
    while (end < length && path[end] != '/') ++end;
    std::memcpy(prefix, path, end);
    prefix[end] = '\0';
    struct stat st;
    // lstat, not stat: a link whose target is gone still exists under this name and must not give
    // way to an entry in other case.
    if (::lstat(prefix, &st) == 0) continue;
    // Beneath what does not exist, or cannot be read, nothing matches: the
    // path is then used as written, and its use says why it fails.
    if (errno != ENOENT) return kSuccess;
    char found[kPathCapacity];
    const int matches = findAnyCase(std::string_view(path, end), found);
    if (matches == 0) return kSuccess;
    if (matches > 1) {
      // The path cut here ends in the ambiguous name, whose matches listCaseMatches can then list.
      ambiguousLength = end;
      return kAmbiguous;
    }
    // A match has the length of what it replaces, so the offsets of the following components stay
    // right.
    std::memcpy(path, found, end);
  }
  return kSuccess;
}

bool isPathSeparator(char c) { return c == '/'; }

char preferredSeparator() { return '/'; }

FileHandle standardOutput() { return FileHandle{STDOUT_FILENO}; }

// The first successful fstat is kept for the rest of the run, so size and times do not follow
// later writes. A failure is not kept, and the next call tries again.
const struct stat* standardOutputStat() {
  static struct stat out;
  static bool known = false;
  if (!known) known = ::fstat(STDOUT_FILENO, &out) == 0;
  return known ? &out : nullptr;
}

FileId standardOutputFile() {
  const struct stat* out = standardOutputStat();
  return out != nullptr ? idOf(*out) : FileId{};
}

Status notOpen() { return kNotOpen; }

namespace {

// The place of `name` in `directory` (unknown when null), which names `file`
// of `kind`: only the name's bytes of the place's room are written.
void placeAt(PathPlace& place, const struct stat* directory, const char* name, PathKind kind,
             const struct stat& file) {
  place.directory = directory != nullptr ? idOf(*directory) : FileId{};
  place.nameLength = std::strlen(name);
  std::memcpy(place.name, name, place.nameLength);
  place.kind = kind;
  // `file` is not read for a missing name, which has neither an identity nor links.
  place.file = kind != PathKind::Missing ? idOf(file) : FileId{};
  place.links = kind != PathKind::Missing ? file.st_nlink : 0;
}

}  // namespace

Status findPlace(std::string_view path, bool followLast, PathPlace& place) {
  place = PathPlace{};
  WalkEnd end;
  const Status status = walkPath(path, followLast, end);
  if (!ok(status)) return status;
  struct stat directory;
  // The directory's status is read through the descriptor that `end` holds, so this must come
  // before releaseWalk.
  placeAt(place, directoryStatus(end, directory) ? &directory : nullptr, end.name, end.kind,
          end.file);
  releaseWalk(end);
  return kSuccess;
}

void holdPlace(std::string_view path, HeldPlace& place) {
  place.held = false;
  place.ownKnown = false;
  // Built inside the place itself, so that the open directory outlives this call until
  // releasePlace. The walk may share that descriptor with other held places whose paths have the
  // same directory text.
  WalkEnd& end = *new (place.system) WalkEnd;
  WalkOwn own;
  place.walked = walkPath(path, true, end, &own, true);
  place.endsInLink = own.known;
  // Recorded even when the walk then fails beyond the link, so `own` can be known while nothing is
  // held.
  if (own.known) {
    placeAt(place.own, &own.directory, own.name, PathKind::Other, own.file);
    place.ownKnown = true;
  }
  if (!ok(place.walked)) return;
  place.held = true;
  struct stat directory;
  const struct stat* seen = directoryStatus(end, directory) ? &directory : nullptr;
  placeAt(place.target, seen, end.name, end.kind, end.file);
  // With no link recorded at the end, the path's own name and the place it leads to are the same.
  if (!place.ownKnown) {
    placeAt(place.own, seen, end.name, end.kind, end.file);
    place.ownKnown = true;
  }
}

void releasePlace(HeldPlace& place) {
  // The flag lets a second release do nothing; otherwise a shared directory would lose a holder
  // too many and be closed under another place.
  if (place.held) releaseWalk(heldEnd(place));
  place.held = false;
}

bool matchCaseAtPlace(const HeldPlace& place, char* path, std::size_t length,
                      std::size_t& ambiguousLength, Status& status) {
  ambiguousLength = 0;
  status = kSuccess;
  // A link at the end means the missing name is the target's, not the one written in `path`, so
  // there is nothing to correct here. False tells the caller that no search was made.
  if (!place.held || place.endsInLink || place.target.kind != PathKind::Missing) return false;
  const std::string_view name(place.target.name, place.target.nameLength);
  // Wraps around when `name` is longer than the path; the length test below comes before any use
  // of it. For "d/Foo.txt" and the name "Foo.txt" it is 9 - 7 = 2, and a sole match "foo.txt"
  // overwrites bytes 2 to 8.
  const std::size_t at = length - name.size();
  if (name.empty() || length < name.size() ||
      std::memcmp(path + at, name.data(), name.size()) != 0 || (at > 0 && path[at - 1] != '/') ||
      std::memchr(path, '\0', length) != nullptr) {
    return false;
  }
  // Every other component was walked as written. A directory that cannot be
  // listed matches nothing: the path is used as written.
  int matches = 0;
  char found[256];
  if (!visitEntries(heldEnd(place).directory, ".", [&](const char* entry, unsigned char) {
        if (!sameIgnoringCase(entry, name)) return;
        // A match has the name's length, which fits.
        if (++matches == 1) std::memcpy(found, entry, name.size());
      })) {
    return true;
  }
  if (matches > 1) {
    ambiguousLength = length;
    status = kAmbiguous;
  } else if (matches == 1) {
    std::memcpy(path + at, found, name.size());
  }
  return true;
}

Status linkReplacing(std::string_view path, std::string_view name) {
  char from[kPathCapacity];
  char to[kPathCapacity];
  Status named = toCString(path, from);
  if (ok(named)) named = toCString(name, to);
  // Both names are converted before the unlink, so a path that does not fit removes nothing.
  if (!ok(named)) return named;
  // linkat refuses a name that exists, so the old one has to go first; one already absent is no
  // error.
  if (::unlink(to) != 0 && errno != ENOENT) return lastStatus();
  // AT_SYMLINK_FOLLOW links the file that a symbolic link leads to, not the link itself.
  return ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0 ? lastStatus() : kSuccess;
}

std::size_t foreignOwner(std::string_view path, Status status, char* name, std::size_t capacity) {
  // Only a refusal for lack of rights can be explained by the owner. The result is 0 for other
  // failures, for a path that cannot be looked at, and for a file of the user's own.
  if (status.fault != Fault::Other || (status.native != EACCES && status.native != EPERM)) return 0;
  char c[kPathCapacity];
  struct stat st;
  if (!ok(toCString(path, c)) || ::stat(c, &st) != 0 || st.st_uid == ::geteuid()) return 0;
  userName(static_cast<int>(st.st_uid), name, capacity);
  return std::strlen(name);
}

// An existing file loses its contents at the open, before anything is written.
Status createOrTruncate(std::string_view path, FileHandle& file) {
  return openPath(path, O_WRONLY | O_CREAT | O_TRUNC, file);
}

}  // namespace kiv
