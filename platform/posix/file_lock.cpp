/*
 * Takes an exclusive lock on an open file by polling without blocking, until it succeeds, a break
 * is raised or the wait runs out.
 */
#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

#include "platform/break_signal.h"
#include "platform/posix/system_error.h"

namespace kiv {

namespace {

// Monotonic, so that setting the system's clock neither stretches nor cuts a wait.
long long nowMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// A wait of 0 still makes one attempt, since the deadline is checked after it.
Status lockFile(FileHandle file, int waitMilliseconds) {
  if (!isOpen(file)) return notOpen();
  const long long deadline = nowMilliseconds() + waitMilliseconds;
  for (;;) {
    if (::flock(static_cast<int>(file.value), LOCK_EX | LOCK_NB) == 0) return kSuccess;
    if (errno != EWOULDBLOCK && errno != EINTR) return lastStatus();
    if (breakRaised()) return {Fault::Interrupted, EINTR};
    if (nowMilliseconds() >= deadline) return {Fault::Busy, EWOULDBLOCK};
    // Short steps, so that a break is seen at once.
    const timespec step{0, 20 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

}  // namespace kiv
