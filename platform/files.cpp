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

#include "platform/break_signal.h"

namespace kiv {

namespace {

// A call interrupted by a signal is made again, unless the signal was the
// operator's break: then the call fails with EINTR, and the run ends.
bool retryInterrupted() { return errno == EINTR && !breakRaised(); }

// Paths reach the system NUL-terminated; no path of this system is longer.
constexpr std::size_t kPathBuffer = PATH_MAX;

bool toCString(std::string_view path, char (&out)[kPathBuffer]) {
  if (path.size() >= kPathBuffer) return false;
  std::memcpy(out, path.data(), path.size());
  out[path.size()] = '\0';
  return true;
}

FileId idOf(const struct stat& st) {
  FileId id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  return id;
}

}  // namespace

bool sameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

namespace {

int openForReading(std::string_view path, int& fd) {
  char name[kPathBuffer];
  fd = kNoFile;
  if (!toCString(path, name)) return ENAMETOOLONG;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && retryInterrupted());
  return fd < 0 ? errno : 0;
}

bool sameLetters(const char* a, std::string_view b) {
  std::size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i == b.size()) return false;
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return i == b.size();
}

// Finds the one entry of the path's directory that matches its last component
// regardless of case. REQUIRES: `found` has room for kPathBuffer bytes.
bool findAnyCase(std::string_view path, char* found) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dirLength = slash == std::string_view::npos ? 0 : slash + 1;
  if (base.empty() || dirLength + 256 >= kPathBuffer) return false;
  char dir[kPathBuffer];
  if (dirLength == 0) {
    std::memcpy(dir, ".", 2);
  } else {
    std::memcpy(dir, path.data(), dirLength);
    dir[dirLength] = '\0';
  }
  DIR* d = ::opendir(dir);
  if (!d) return false;
  int matches = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!sameLetters(e->d_name, base)) continue;
    if (++matches == 1) {
      // The entry's name matches `base`, so it has base's length, which fits.
      std::memcpy(found, path.data(), dirLength);
      std::memcpy(found + dirLength, e->d_name, base.size());
      found[dirLength + base.size()] = '\0';
    }
  }
  ::closedir(d);
  return matches == 1;
}

}  // namespace

int openFixedFile(std::string_view path, int& fd) {
  const int error = openForReading(path, fd);
  if (error != ENOENT) return error;
  char found[kPathBuffer];
  if (!findAnyCase(path, found)) return error;
  return openForReading(found, fd);
}

int identityOfFixedFile(std::string_view path, FileId& id) {
  const int error = identityOfPath(path, id);
  if (error != ENOENT) return error;
  char found[kPathBuffer];
  if (!findAnyCase(path, found)) return error;
  return identityOfPath(found, id);
}

int readSome(int fd, void* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  if (fd < 0) return EBADF;
  auto* p = static_cast<unsigned char*>(buffer);
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (retryInterrupted()) continue;
      return errno;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return 0;
}

int writeAll(int fd, const void* data, std::size_t n) {
  if (fd < 0) return EBADF;
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (retryInterrupted()) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int closeFile(int fd) {
  if (fd < 0) return EBADF;
  // Linux releases the descriptor even when close reports EINTR; never retry.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int fileLength(int fd, std::uint64_t& length) {
  length = 0;
  struct stat st;
  if (fd < 0) return EBADF;
  if (::fstat(fd, &st) != 0) return errno;
  length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return 0;
}

int identityOf(int fd, FileId& id) {
  id = FileId{};
  struct stat st;
  if (fd < 0) return EBADF;
  if (::fstat(fd, &st) != 0) return errno;
  id = idOf(st);
  return 0;
}

int identityOfPath(std::string_view path, FileId& id) {
  id = FileId{};
  char name[kPathBuffer];
  if (!toCString(path, name)) return ENAMETOOLONG;
  struct stat st;
  if (::stat(name, &st) != 0) return errno;
  id = idOf(st);
  return 0;
}

void adviseSequential(int fd) {
  if (fd >= 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int resolveTarget(std::string_view path, char* target, std::size_t targetSize, PathKind& kind) {
  char current[kPathBuffer];
  kind = PathKind::Missing;
  if (!toCString(path, current)) return ENAMETOOLONG;
  // Follow a chain of links by hand so that a link to a file that does not
  // exist yet still names where the new file goes. The kernel's own limit.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current, &st) != 0) {
      if (errno != ENOENT) return errno;
      kind = PathKind::Missing;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      kind = S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Other;
      break;
    }
    char link[kPathBuffer];
    const ssize_t n = ::readlink(current, link, sizeof link - 1);
    if (n < 0) return errno;
    link[n] = '\0';
    if (link[0] == '/') {
      std::memcpy(current, link, static_cast<std::size_t>(n) + 1);
    } else {
      // A relative link is relative to the directory that holds the link.
      char* slash = std::strrchr(current, '/');
      const std::size_t dirLength = slash ? static_cast<std::size_t>(slash - current) + 1 : 0;
      if (dirLength + static_cast<std::size_t>(n) >= kPathBuffer) return ENAMETOOLONG;
      std::memmove(current + dirLength, link, static_cast<std::size_t>(n) + 1);
    }
    if (hops == 39) return ELOOP;
  }
  const std::size_t length = std::strlen(current);
  if (length >= targetSize) return ENAMETOOLONG;
  std::memcpy(target, current, length + 1);
  return 0;
}

int createSibling(const char* target, PathKind kind, char* tempPath, std::size_t tempSize,
                  int& fd) {
  fd = kNoFile;
  const char* slash = std::strrchr(target, '/');
  const std::size_t dirLength = slash ? static_cast<std::size_t>(slash - target) + 1 : 0;
  const char* base = target + dirLength;
  const int n = std::snprintf(tempPath, tempSize, "%.*s.%s.XXXXXX", static_cast<int>(dirLength),
                              target, base);
  if (n < 0 || static_cast<std::size_t>(n) >= tempSize) return ENAMETOOLONG;
  mode_t mode;
  struct stat st;
  if (kind == PathKind::Regular && ::stat(target, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  fd = ::mkostemp(tempPath, O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fchmod(fd, mode) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(tempPath);
    fd = kNoFile;
    return e;
  }
  return 0;
}

int createOrTruncate(std::string_view path, int& fd) {
  char name[kPathBuffer];
  fd = kNoFile;
  if (!toCString(path, name)) return ENAMETOOLONG;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && retryInterrupted());
  return fd < 0 ? errno : 0;
}

int renameFile(const char* from, const char* to) { return ::rename(from, to) != 0 ? errno : 0; }

int removeFile(const char* path) { return ::unlink(path) != 0 ? errno : 0; }

const char* describeError(int code) { return std::strerror(code); }

}  // namespace kiv
