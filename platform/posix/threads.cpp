#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix/system_error.h"

namespace kiv {

namespace {

void* runThread(void* handle) {
  const ThreadHandle& thread = *static_cast<const ThreadHandle*>(handle);
  thread.run(thread.context);
  return nullptr;
}

}  // namespace

int availableCores() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  int cores = online > 0 ? static_cast<int>(online) : 1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0 && count < cores) cores = count;
  }
  return cores;
}

Status startThread(void (*run)(void* context), void* context, ThreadHandle& thread) {
  thread = ThreadHandle{0, run, context};
  // Every signal but those a fault raises is blocked while the thread starts:
  // it keeps that mask, and a signal for the process goes to a thread that
  // takes it, which is the run's. A bus error is the reader's own.
  sigset_t blocked, previous;
  sigfillset(&blocked);
  constexpr int kFaults[] = {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
  for (const int fault : kFaults) sigdelset(&blocked, fault);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  // The new thread may run on any core but the one the starting thread is on:
  // placed there, it would take that core over, and the starting thread,
  // which has more threads to start and a part of its own to scan, would wait
  // until the scheduler moved it.
  pthread_attr_t attributes;
  const bool placed = ::pthread_attr_init(&attributes) == 0;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int own = ::sched_getcpu();
  if (placed && own >= 0 && ::sched_getaffinity(0, sizeof cores, &cores) == 0) {
    CPU_CLR(static_cast<unsigned>(own), &cores);
    if (CPU_COUNT(&cores) > 0)
      (void)::pthread_attr_setaffinity_np(&attributes, sizeof cores, &cores);
  }
  pthread_t id;
  static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));
  const int error = ::pthread_create(&id, placed ? &attributes : nullptr, runThread, &thread);
  if (placed) ::pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) return statusOf(error);
  thread.value = static_cast<std::uintptr_t>(id);
  return kSuccess;
}

void joinThread(ThreadHandle& thread) {
  if (thread.value == 0) return;
  ::pthread_join(static_cast<pthread_t>(thread.value), nullptr);
  thread.value = 0;
}

}  // namespace kiv
