#include "platform/break_signal.h"

#include <signal.h>

namespace kiv {

namespace {

// A signal handler can reach nothing but a static flag; this is the system's
// only state outside the run.
volatile sig_atomic_t breakFlag = 0;
volatile sig_atomic_t breakByTerminalKey = 0;

// The kernel marks the signals that a terminal's line discipline sends as its own.
void onBreak(int signal, siginfo_t* info, void*) {
  if (!breakFlag) breakByTerminalKey = signal == SIGINT && info && info->si_code == SI_KERNEL;
  breakFlag = 1;
}

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

}  // namespace

void installBreakHandler() {
  // Held while the handlers go in, so that a signal the run was started to
  // ignore (nohup) is never caught: its handler goes back to ignoring it, and
  // what came meanwhile is dropped, before the signals are let through.
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kBreakSignals) sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  for (const int signal : kBreakSignals) {
    struct sigaction action = {};
    action.sa_sigaction = onBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    struct sigaction old = {};
    sigaction(signal, &action, &old);
    if (old.sa_handler == SIG_IGN) sigaction(signal, &old, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool breakRaised() { return breakFlag != 0; }

bool breakFromTerminalKey() { return breakFlag != 0 && breakByTerminalKey != 0; }

}  // namespace kiv
