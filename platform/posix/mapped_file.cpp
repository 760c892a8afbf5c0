#include "platform/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/posix/system_error.h"

namespace kiv {

namespace {

// The visit in progress, for the bus-error handler; a signal handler can
// reach nothing but static state.
sigjmp_buf* volatile activeVisit = nullptr;

void onBusError(int signal) {
  if (activeVisit != nullptr) siglongjmp(*activeVisit, 1);
  // A fault outside a visit is a real one: die of it.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installBusErrorHandler() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action = {};
  action.sa_handler = onBusError;
  sigemptyset(&action.sa_mask);
  // Not blocked while handled: the jump leaves the handler without restoring
  // the signal mask, which saves a system call per visit.
  action.sa_flags = SA_NODEFER;
  sigaction(SIGBUS, &action, nullptr);
  installed = true;
}

}  // namespace

Status mapWindow(FileHandle file, std::uint64_t offset, std::size_t length, MappedWindow& window) {
  window = MappedWindow{};
  if (!isOpen(file)) return notOpen();
  installBusErrorHandler();
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file.value),
                   static_cast<off_t>(offset));
  if (p == MAP_FAILED) return lastStatus();
  window.data = static_cast<const unsigned char*>(p);
  window.length = length;
  return kSuccess;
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
