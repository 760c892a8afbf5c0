#include "platform/file_lock.h"

#include "platform/break_signal.h"
#include "platform/windows/system_error.h"

namespace kiv {

Status lockFile(FileHandle file, int waitMilliseconds) {
  if (!isOpen(file)) return notOpen();
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
  for (;;) {
    // Windows' locks are mandatory: the byte locked lies far beyond the end
    // of the file, where no reader or writer of the file ever goes.
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    if (LockFileEx(handleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
      return kSuccess;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return statusOf(error);
    if (breakRaised()) return {Fault::Interrupted, static_cast<int>(ERROR_OPERATION_ABORTED)};
    if (GetTickCount64() >= deadline) return {Fault::Busy, static_cast<int>(error)};
    Sleep(20);
  }
}

}  // namespace kiv
