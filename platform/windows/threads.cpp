// A console control event is handled on a thread the system starts for it,
// never on these: no thread needs to be kept from it.
#include "platform/threads.h"

#include "platform/windows/system_error.h"

namespace kiv {

namespace {

DWORD WINAPI runThread(LPVOID handle) {
  const ThreadHandle& thread = *static_cast<const ThreadHandle*>(handle);
  thread.run(thread.context);
  return 0;
}

}  // namespace

int availableCores() {
  DWORD_PTR process = 0, system = 0;
  int cores = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++cores;
  }
  if (cores < 1) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    cores = static_cast<int>(info.dwNumberOfProcessors);
  }
  return cores > 0 ? cores : 1;
}

Status startThread(void (*run)(void* context), void* context, ThreadHandle& thread) {
  thread = ThreadHandle{0, run, context};
  const HANDLE h = CreateThread(nullptr, 0, runThread, &thread, 0, nullptr);
  if (h == nullptr) return lastStatus();
  thread.value = reinterpret_cast<std::uintptr_t>(h);
  return kSuccess;
}

void joinThread(ThreadHandle& thread) {
  if (thread.value == 0) return;
  const HANDLE h = reinterpret_cast<HANDLE>(thread.value);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
  thread.value = 0;
}

}  // namespace kiv
