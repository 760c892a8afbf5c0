#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/system_error.h"

namespace kiv {

StandardStreams claimStandardStreams() {
  // One look at all three: poll marks a number that is not open.
  pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  bool open[3];
  const bool polled = ::poll(streams, 3, 0) >= 0;
  for (int fd = 0; fd < 3; ++fd) {
    open[fd] = polled ? (streams[fd].revents & POLLNVAL) == 0 : ::fcntl(fd, F_GETFD) != -1;
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (open[fd]) continue;
    // open() takes the lowest free number, which is this one.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
  return StandardStreams{open[1], open[2]};
}

void writeStandardError(std::string_view text) {
  (void)writeAll(FileHandle{STDERR_FILENO}, text.data(), text.size());
}

Status changeDirectory(std::string_view path) {
  char name[kPathCapacity];
  // At most kPathCapacity - 1 bytes, which leaves room for the terminating zero.
  if (path.size() >= kPathCapacity) return statusOf(ENAMETOOLONG);
  std::memcpy(name, path.data(), path.size());
  name[path.size()] = '\0';
  return ::chdir(name) != 0 ? lastStatus() : kSuccess;
}

}  // namespace kiv
