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

void handle(int signal) {
  struct sigaction action = {};
  action.sa_sigaction = onBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void installBreakHandler() {
  struct sigaction old = {};
  sigaction(SIGINT, nullptr, &old);
  if (old.sa_handler != SIG_IGN) handle(SIGINT);
  handle(SIGTERM);
  signal(SIGHUP, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool breakRaised() { return breakFlag != 0; }

bool breakFromTerminalKey() { return breakFlag != 0 && breakByTerminalKey != 0; }

void releaseBreakHandler() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  struct sigaction old = {};
  sigaction(SIGINT, nullptr, &old);
  if (old.sa_handler != SIG_IGN) sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace kiv
