// Threads of the process's own, for work that is split into parts, and the
// cores they may run on.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace kiv {

// A thread, and what it runs. It stays in place from its start to its join.
struct ThreadHandle {
  std::uintptr_t value = 0;  // 0: no thread
  void (*run)(void* context) = nullptr;
  void* context = nullptr;
};

// The processor cores this process may run on: those online and allowed to
// it (an affinity mask, a container's share); at least 1.
int availableCores();

// Starts run(context) on a thread of its own. The operator's break is never
// delivered to that thread: the run's own thread sees it, and the one call
// that a break cuts short is a call the run's thread is blocked in. Where the
// system lets it be asked (not on Windows), the new thread may run on any of
// the process's cores but the one the calling thread is on, so that the
// caller is not made to wait while the new thread takes its core.
Status startThread(void (*run)(void* context), void* context, ThreadHandle& thread);
// Waits until the thread has returned from run, and frees it.
void joinThread(ThreadHandle& thread);

}  // namespace kiv
