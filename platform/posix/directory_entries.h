// Within the POSIX platform: the entries of a directory, read a buffer of
// them at a time with nothing but the system's read of entries, so that a
// listing costs an open, a read per buffer and a close.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/posix/c_path.h"

namespace kiv {

// The system's record of one entry, as getdents64 lays it out.
struct DirectoryRecord {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;  // DT_REG, DT_LNK, ... or DT_UNKNOWN where the file system does not say
  char name[1];
};

// Calls visit(name, type) for every entry of the directory `path` (relative
// to `at`) but "." and "..", in the directory's own order. False, with
// errno set, when it cannot be opened or read.
template <typename Visit>
bool visitEntries(int at, const char* path, Visit visit) {
  int fd;
  do {
    fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && retryInterrupted());
  if (fd < 0) return false;
  alignas(DirectoryRecord) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && retryInterrupted()) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return n == 0;
    }
    for (ssize_t offset = 0; offset < n;) {
      const auto* e = reinterpret_cast<const DirectoryRecord*>(buffer + offset);
      offset += e->length;
      const char* name = e->name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) visit(name, e->type);
    }
  }
}

}  // namespace kiv
