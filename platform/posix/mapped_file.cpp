#include "platform/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/system_error.h"
#include "platform/posix/temporaries.h"

namespace kiv {

namespace {

// The visit in progress on this thread, for the bus-error handler, which runs
// on the thread that faulted. A signal handler can reach nothing but static
// state; initial-exec storage is reached without a call into the C library.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* volatile activeVisit = nullptr;

void onBusError(int signal) {
  if (activeVisit != nullptr) siglongjmp(*activeVisit, 1);
  // A fault outside a visit is a real one, or the signal was sent: die of
  // it, as any signal that ends the process, leaving no temporary file.
  removeNamedTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installBusErrorHandler() {
  // Once per process, whichever thread maps first.
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    // Not blocked while handled: the jump leaves the handler without restoring
    // the signal mask, which saves a system call per visit.
    action.sa_flags = SA_NODEFER;
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kMapAlignment == 0; }

// Maps the window at an address that is a multiple of kMapAlignment, inside
// room reserved with one alignment to spare; the spare room is given back.
void* mapAligned(int fd, std::uint64_t offset, std::size_t length) {
  const std::size_t room = length + kMapAlignment;
  void* reserved =
      ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return MAP_FAILED;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(reserved);
  const std::uintptr_t at = (start + kMapAlignment - 1) / kMapAlignment * kMapAlignment;
  void* p = ::mmap(reinterpret_cast<void*>(at), length, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                   static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    const int error = errno;
    ::munmap(reserved, room);
    errno = error;
    return MAP_FAILED;
  }
  if (at > start) ::munmap(reserved, at - start);
  if (start + room > at + length) {
    ::munmap(reinterpret_cast<void*>(at + length), start + room - (at + length));
  }
  return p;
}

}  // namespace

Status mapWindow(FileHandle file, std::uint64_t offset, std::size_t length, MappedWindow& window) {
  window = MappedWindow{};
  if (!isOpen(file)) return notOpen();
  installBusErrorHandler();
  const int fd = static_cast<int>(file.value);
  // The system itself places a window of a file system that caches in large
  // chunks at an aligned address; elsewhere the window is placed again.
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) return lastStatus();
  if (!aligned(p)) {
    ::munmap(p, length);
    p = mapAligned(fd, offset, length);
    if (p == MAP_FAILED) return lastStatus();
  }
  window.data = static_cast<const unsigned char*>(p);
  window.length = length;
  return kSuccess;
}

void releaseWindowPart(const MappedWindow& window, std::size_t from, std::size_t length) {
  if (window.data == nullptr || length == 0) return;
  // The mapping is shared and read only: the pages are dropped from this
  // process alone, and the file and its cache are untouched.
  (void)::madvise(const_cast<unsigned char*>(window.data) + from, length, MADV_DONTNEED);
}

void leaveWindow(MappedWindow& window) {
  if (sizeof(void*) < 8) unmapWindow(window);
  window = MappedWindow{};
}

void unmapWindow(MappedWindow& window) {
  if (window.data != nullptr) {
    ::munmap(const_cast<unsigned char*>(window.data), window.length);
  }
  window = MappedWindow{};
}

Status seekFile(FileHandle file, std::uint64_t offset) {
  if (!isOpen(file)) return notOpen();
  if (::lseek(static_cast<int>(file.value), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return lastStatus();
  }
  return kSuccess;
}

bool visitMapped(void (*visit)(void* context), void* context) {
  sigjmp_buf here;
  // No signal mask is saved: see installBusErrorHandler.
  if (sigsetjmp(here, 0) != 0) {
    activeVisit = nullptr;
    return false;
  }
  activeVisit = &here;
  visit(context);
  activeVisit = nullptr;
  return true;
}

}  // namespace kiv
