#include "platform/break_signal.h"

#include <signal.h>

namespace kiv {

namespace {

// A signal handler can reach nothing but a static flag; this is the system's
// only state outside the run.
volatile sig_atomic_t breakFlag = 0;

void onBreak(int) { breakFlag = 1; }

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

}  // namespace

void installBreakHandler() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kBreakSignals) {
    struct sigaction old = {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = onBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
    sigaddset(&set, signal);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool breakRaised() { return breakFlag != 0; }

}  // namespace kiv
