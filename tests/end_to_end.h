// Runs the real programs in a temporary directory: the console on a
// pseudo-terminal in raw mode, standard output and standard error on pipes.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace kiv::test {

enum class ConsoleKind {
  Terminal,  // a controlling pseudo-terminal
  None,      // no controlling terminal: the console is standard error
};

enum class BreakMoment {
  Never,
  BeforeStart,  // SIGINT is pending when the program starts
  WhenBlocked,  // SIGINT once the program blocks on a console nobody reads
  AfterOutput,  // SIGINT breakDelayUs after the console's first bytes arrived
  AfterStart,   // SIGINT breakDelayUs after the program was started
  // The terminal's interrupt key (Ctrl-C) once the program blocks on a
  // console nobody reads; the terminal sends the SIGINT. Needs terminalSignals.
  KeyWhenBlocked,
};

struct RunOptions {
  std::vector<std::string> args;         // after the program name
  std::string locale = "C";              // LANG; LC_ALL and LC_CTYPE are removed
  std::vector<std::string> environment;  // NAME=value settings added to the program's
  ConsoleKind console = ConsoleKind::Terminal;
  BreakMoment breakAt = BreakMoment::Never;
  bool closeStandardOutput = false;
  std::string standardOutputPath;        // when not empty, standard output is this file
  bool standardErrorOnTerminal = false;  // standard error is the console's terminal too
  // The pseudo-terminal is raw but for ECHO and ECHOCTL, and ISIG with Ctrl-C
  // as its interrupt key: it echoes control characters as "^C" itself.
  bool terminalSignals = false;
  bool unprivileged = false;  // when the tests run as root, the program runs as nobody
  std::string executable;     // the program's file, when not the one built
  // A program that starts the program and watches it, and its words before
  // the program's (strace and its options); empty for none.
  std::vector<std::string> tracer;
  int breakDelayUs = 0;
  // Called once the program blocks on a console nobody reads; the console is
  // read again afterwards, unless hangUpWhenBlocked closes the terminal instead.
  std::function<void(pid_t)> whenBlocked;
  bool hangUpWhenBlocked = false;
  int breakSignal = SIGINT;         // what a break sends
  int ignoredAtStart = 0;           // a signal the program starts with ignored
  long fileSizeLimit = -1;          // bytes, as `ulimit -f` sets; -1 for none
  bool closeOutputReader = false;   // standard output is a pipe that nobody reads
  bool sampleMemory = false;        // RunResult::anonymousPeakKb is sampled
  std::string outputFile;           // standard output goes to this file instead, appended to
  bool captureDescriptor3 = false;  // descriptor 3 is a pipe, read into RunResult::fd3
  // A system call (by number) that fails with EIO in the program, by the
  // kernel's own filter for system calls; -1 for none.
  int failingCall = -1;
  // Further system calls made to fail the same way, each with its own error.
  struct FailingCall {
    int call;
    int error;
  };
  std::vector<FailingCall> failingCalls;
  // Files opened with O_TMPFILE are refused with EOPNOTSUPP, as by a file
  // system without nameless files (by the same filter).
  bool refuseNamelessFiles = false;
  // The program is given this much processor time before the system's limit
  // sends it SIGXCPU, as `ulimit -St` would after that long; -1 for no limit.
  int processorTimeMs = -1;
};

struct RunResult {
  std::string console;  // bytes from the pseudo-terminal
  std::string out;      // standard output
  std::string err;      // standard error
  std::string fd3;      // descriptor 3, when captured
  double seconds = 0;   // from the start to the program's end
  int status = -1;      // the exit status, or -1 when a signal ended it
  int signal = 0;       // the signal that ended it, or 0
  long maxRssKb = 0;    // the program's peak resident memory
  // The most anonymous memory (RssAnon) the program held, as sampled every
  // millisecond with RunOptions::sampleMemory: what it owns, not the pages of
  // the files it maps. Anonymous memory only grows in a run.
  long anonymousPeakKb = 0;
};

// The line every bulletin ends with, as its bytes: 29 spaces, then 22 visible
// characters coloured by 10 SGR sequences, the last of which resets them.
inline const std::string kSignature =
    "                             "
    "\x1b[1;30m[\x1b[1;36m kiv\x1b[36m top\x1b[37m-\x1b[36muser\x1b[34m lis\x1b[36mt\x1b[37ms "
    "\x1b[34m]\x1b[0m\r\n";

// What a diagnostic adds when KIV.CFG is not in the current directory.
inline const std::string kBoardHint = " (run in the board's directory, or use -C DIR)";

std::string programPath(const std::string& name);
// The seven programs' names, in the catalogue's order (kiv runs the job list).
std::vector<std::string> statisticPrograms();
// What a tool of the host (a `command` of the shell, such as python3) writes
// on standard output, given `input` on its standard input; the tests use
// such tools as second readers of what the programs write. Its exit status
// must be 0.
std::string filterThrough(const std::string& command, const std::string& input);
// Whether the programs run under an emulator (KIV_RUNNER, a cross build's
// qemu-user): the child process is then the emulator, so what the tests
// see of its memory and its state is the emulator's.
bool runsUnderEmulator();
// Whether RunOptions::failingCall can make a system call fail: qemu-user
// refuses a program's seccomp filter, which would filter the emulator's own
// calls.
bool systemCallsCanBeFailed();
// Whether RunOptions::processorTimeMs can be kept: under an emulator the
// emulator's own start takes processor time of its own.
bool processorTimeCanBeLimited();
// Whether RunOptions::tracer can be strace: it is installed, and the program
// is not started by an emulator, whose own calls strace would see; when not,
// `why` says which.
bool straceCanWatch(std::string& why);
inline constexpr const char* kNoFailingCalls =
    "under qemu-user no system call can be made to fail: it refuses a seccomp filter";
// ThreadSanitizer holds a signal back until the call it arrives in returns,
// and an open of a FIFO nobody reads never returns: a break there cannot be
// shown under it.
#if KIV_THREAD_SANITIZED
inline constexpr bool kBreakIsDeferredInOpen = true;
#else
inline constexpr bool kBreakIsDeferredInOpen = false;
#endif
RunResult runProgram(const std::string& name, const std::string& directory,
                     const RunOptions& options = {});

}  // namespace kiv::test
