// On Windows the operator's break is a console control event: Ctrl-C,
// Ctrl-Break, or the console window being closed. The handler runs on a
// thread of its own; it raises the flag and cancels the one blocking call the
// run may be making (a pipe nobody reads), which then fails as interrupted. A
// process started with Ctrl-C ignored (a new process group) keeps ignoring it,
// since the system then delivers no Ctrl-C event at all.
#include "platform/break_signal.h"

#include <windows.h>

#include "platform/windows/console_control.h"

namespace kiv {

namespace {

volatile LONG breakFlag = 0;
volatile LONG breakByKey = 0;
HANDLE runThread = nullptr;

// After a close event the system ends the process once the handler returns,
// and in any case some seconds later; waiting gives the run that time to end
// on its own, its bulletin kept or written whole.
constexpr DWORD kCloseGraceMs = 4000;

}  // namespace

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (InterlockedCompareExchange(&breakFlag, 0, 0) == 0) {
        InterlockedExchange(&breakByKey, event == CTRL_CLOSE_EVENT ? 0 : 1);
      }
      InterlockedExchange(&breakFlag, 1);
      if (runThread != nullptr) CancelSynchronousIo(runThread);
      if (event == CTRL_CLOSE_EVENT) Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

void installBreakHandler() {
  if (runThread == nullptr) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &runThread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool breakRaised() { return InterlockedCompareExchange(&breakFlag, 0, 0) != 0; }

// Ctrl-C and Ctrl-Break are keys of the console; closing its window is none.
bool breakFromTerminalKey() {
  return breakRaised() && InterlockedCompareExchange(&breakByKey, 0, 0) != 0;
}

}  // namespace kiv
