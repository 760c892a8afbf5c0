/*
 * Starts a program in a child process under the conditions set in RunOptions, and collects what it
 * writes, how it ends and what it used. runProgram opens the pipes and forks; in the child,
 * execChild turns the options into descriptors, limits, signals and environment and then execs.
 * The parent meanwhile sends a requested break, drains the sources with poll until they are closed
 * or a minute has passed, and reaps the child. The order of steps in execChild matters, because
 * dropping privileges, changing directory and installing the system call filter affect what later
 * steps can do. Small predicates tell a test beforehand which options work when KIV_RUNNER puts an
 * emulator in front.
 */
#include "tests/end_to_end.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "run/metric_catalogue.h"

namespace kiv::test {

namespace fs = std::filesystem;

std::vector<std::string> statisticPrograms() {
  std::vector<std::string> names;
  for (const MetricSpec* spec : kCatalogue) names.emplace_back(spec->program);
  return names;
}

std::string programPath(const std::string& name) {
  return std::string(KIV_PROGRAM_DIR) + "/" + name;
}

bool runsUnderEmulator() { return KIV_RUNNER[0] != '\0'; }

bool systemCallsCanBeFailed() { return !runsUnderEmulator(); }

bool processorTimeCanBeLimited() { return !runsUnderEmulator(); }

bool straceCanWatch(std::string& why) {
  if (runsUnderEmulator()) {
    why = "under qemu-user strace would see the emulator's system calls, not the program's";
    return false;
  }
  // The shell returns 127 for a command it cannot find, so a status other than 0 is taken as
  // strace missing.
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    why = "strace is not installed (Debian package strace)";
    return false;
  }
  return true;
}

namespace {

constexpr char kInterruptKey = 0x03;  // Ctrl-C

// The process's RssAnon, in KiB; 0 once it has ended, and while it is still
// the test's own copy, before it starts the program.
long anonymousMemoryKb(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  // Between fork and exec both links name the test's own executable, whose memory must not be
  // counted as the program's.
  if (std::filesystem::read_symlink(proc + "/exe", error) ==
      std::filesystem::read_symlink("/proc/self/exe", error)) {
    return 0;
  }
  // A process that has ended but is not yet reaped has no RssAnon line, so the loop runs out and
  // the result is 0.
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return 0;
}

// The runner's program and its arguments, split at blanks.
std::vector<std::string> runnerWords() {
  std::vector<std::string> words;
  std::string word;
  // The terminator is handled inside the loop because it also has to finish the last word. Empty
  // words are dropped, so "a  b" with two blanks gives two words.
  for (const char* c = KIV_RUNNER;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  return words;
}

// Returns the one-letter state from /proc/PID/stat, or '?' when it cannot be read. The line looks
// like "12 (name) S 1 ...", and the name may itself contain blanks and parentheses, so the state
// is found two characters after the last ')'.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Waits until the program sleeps in a write to a console that nobody reads.
void waitUntilBlocked(pid_t pid) {
  // Five samples in a row, 10 ms apart, must show the process asleep; any other state starts the
  // count again, so a brief sleep is not taken for a block. After 1000 samples, about 10 seconds,
  // the wait gives up without telling the caller.
  int sleeping = 0;
  for (int i = 0; i < 1000 && sleeping < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sleeping = processState(pid) == 'S' ? sleeping + 1 : 0;
  }
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned kAuditArch = AUDIT_ARCH_ARM;
#else
// No architecture reports 0, so on other machines the filter's first test fails and it allows
// every call.
constexpr unsigned kAuditArch = 0;
#endif

// What the filter refuses: a system call, with an error, or only when one
// of its arguments has some of `mask`'s bits.
struct Refusal {
  int call;
  int error;
  // Counted from 0; a negative index refuses the call whatever its arguments are.
  int argument = -1;
  unsigned mask = 0;
};

// Makes the system calls fail from now on, across exec: the program meets a
// real failure of each call, with no change to the program.
bool refuseSystemCalls(const std::vector<Refusal>& refusals) {
  // System call numbers differ between architectures, so the filter checks the architecture first.
  // A match jumps over the ALLOW to the rules; a mismatch falls into it.
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  for (const Refusal& r : refusals) {
    // The low bits of the verdict carry the errno that the call returns without being run.
    const sock_filter refuse = BPF_STMT(
        BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(r.error) & SECCOMP_RET_DATA));
    // The number is loaded anew for each rule, because a rule with an argument leaves that
    // argument in the accumulator.
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    if (r.argument < 0) {
      // On a match the jump goes to the refusal that follows; otherwise it skips that one
      // instruction and reaches the next rule.
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(r.call), 0, 1));
      filter.push_back(refuse);
    } else {
      // The argument's low 32 bits, on these little-endian machines.
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(r.call), 0, 3));
      filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                static_cast<unsigned>(offsetof(struct seccomp_data, args) +
                                                      8 * static_cast<unsigned>(r.argument))));
      // JSET is true when at least one of the mask's bits is set; it does not need them all.
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, r.mask, 0, 1));
      filter.push_back(refuse);
    }
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  struct sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  // Without no_new_privs the kernel accepts a filter only from a privileged process, so it has to
  // be set first. Both settings survive exec.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

std::vector<Refusal> refusalsOf(const RunOptions& options) {
  std::vector<Refusal> refusals;
  if (options.failingCall >= 0) refusals.push_back({options.failingCall, EIO});
  for (const RunOptions::FailingCall& f : options.failingCalls) {
    refusals.push_back({f.call, f.error});
  }
  if (options.refuseNamelessFiles) {
    // O_TMPFILE's own bit; the flag includes O_DIRECTORY's too.
    constexpr unsigned kNameless = 020000000;
    static_assert((O_TMPFILE & kNameless) == kNameless);
    // openat takes its flags as the third argument, hence index 2.
    refusals.push_back({SYS_openat, EOPNOTSUPP, 2, kNameless});
#ifdef SYS_open
    // Some architectures have no open call. Where it exists, its flags are the second argument,
    // hence index 1.
    refusals.push_back({SYS_open, EOPNOTSUPP, 1, kNameless});
#endif
  }
  return refusals;
}

// Uses up processor time until the process has used `ms` of it.
void useProcessorTime(int ms) {
  // Spins instead of sleeping, since a sleeping process uses no processor time.
  for (;;) {
    struct timespec used;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    if (used.tv_sec * 1000 + used.tv_nsec / 1000000 >= ms) return;
  }
}

// Runs in the forked child and never returns. It leaves with _exit, so the exit handlers and stdio
// buffers copied from the test are not run or flushed a second time. The codes 121 to 127 each
// stand for one failed step and reach the test as RunResult::status.
[[noreturn]] void execChild(const std::string& name, const std::string& directory,
                            const RunOptions& options, int outWrite, int errWrite, int fd3Write) {
  if (options.unprivileged && geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    // The user ID goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (!options.outputFile.empty()) {
    // The directory has already been changed, so a relative path is taken from the program's
    // directory.
    const int file = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file < 0) _exit(124);
    dup2(file, 1);
    close(file);
  } else {
    // The pipe ends are close-on-exec but a copy made by dup2 is not, so the program keeps just
    // the numbered descriptors.
    dup2(outWrite, 1);
  }
  // With a Terminal console, forkpty has already put the terminal on descriptor 2, and leaving it
  // alone keeps it there.
  if (!options.standardErrorOnTerminal) dup2(errWrite, 2);
  if (fd3Write >= 0) dup2(fd3Write, 3);
  if (options.closeStandardOutput) close(1);
  if (!options.standardOutputPath.empty()) {
    // Opened without O_CREAT, so the file must exist. This comes after the other choices of
    // standard output and overrides them.
    const int fd = open(options.standardOutputPath.c_str(), O_WRONLY);
    if (fd < 0) _exit(124);
    dup2(fd, 1);
    close(fd);
  }
  if (options.fileSizeLimit >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                                 static_cast<rlim_t>(options.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  }
  // A signal that ends a program leaves no core file in the test's directory.
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (options.processorTimeMs >= 0) {
    // The limit counts whole seconds of the process's time, which exec keeps.
    const int limitMs = (options.processorTimeMs / 1000 + 1) * 1000;
    useProcessorTime(limitMs - options.processorTimeMs);
    // With no hard limit, reaching the soft one brings SIGXCPU and not SIGKILL.
    const struct rlimit limit = {static_cast<rlim_t>(limitMs / 1000), RLIM_INFINITY};
    if (setrlimit(RLIMIT_CPU, &limit) != 0) _exit(121);
  }
  const std::vector<Refusal> refusals = refusalsOf(options);
  // Installed after the opens and limits above, which could otherwise be refused themselves.
  if (!refusals.empty() && !refuseSystemCalls(refusals)) _exit(122);
  // Both variables take precedence over LANG, so a value inherited from the tester's shell would
  // hide options.locale.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", options.locale.c_str(), 1);
  for (const std::string& setting : options.environment) {
    // Splits at the first '=', so "A=b=c" sets A to "b=c". These settings come after LANG and may
    // replace it.
    const std::size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  // An ignored signal stays ignored across exec, whereas a handler would be reset.
  if (options.ignoredAtStart != 0) signal(options.ignoredAtStart, SIG_IGN);
  if (options.breakAt == BreakMoment::BeforeStart) {
    // The signal mask and pending signals both survive exec. Blocking SIGINT before raising it
    // keeps it from ending this process, and the program starts with it waiting.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    raise(SIGINT);
  }
  const std::string path = options.executable.empty() ? programPath(name) : options.executable;
  std::vector<std::string> words = options.tracer;
  // The tracer comes first, then the runner, then the program: each word list starts what follows
  // it.
  for (const std::string& w : runnerWords()) words.push_back(w);
  std::vector<char*> argv;
  // argv points into the strings of `words`, so no word may be added after this loop.
  for (std::string& w : words) argv.push_back(w.data());
  // Started directly, the program sees its bare name as argv[0]. Behind a tracer or runner this
  // word is what they open, so it must be the path.
  argv.push_back(const_cast<char*>(words.empty() ? name.c_str() : path.c_str()));
  for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (words.empty()) {
    execv(path.c_str(), argv.data());
  } else {
    execvp(words[0].c_str(), argv.data());  // the runner is found as a shell finds it
  }
  _exit(127);
}

}  // namespace

RunResult runProgram(const std::string& name, const std::string& directory,
                     const RunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  int outPipe[2], errPipe[2], fd3Pipe[2] = {-1, -1};
  // Close-on-exec keeps the read ends out of the program. If it held one, its own pipe would still
  // have a reader and closeOutputReader would have no effect.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      (options.captureDescriptor3 && pipe2(fd3Pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  int master = -1;
  pid_t pid;
  if (options.console == ConsoleKind::Terminal) {
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    // Raw mode turns off echo and newline translation, so the console's bytes arrive just as the
    // program wrote them.
    cfmakeraw(&raw);
    if (options.terminalSignals) {
      raw.c_lflag |= ECHO | ECHOCTL | ISIG;
      raw.c_cc[VINTR] = kInterruptKey;
    }
    struct winsize size = {25, 80, 0, 0};
    pid = forkpty(&master, nullptr, &raw, &size);
  } else {
    pid = fork();
    if (pid == 0) {
      // A new session has no controlling terminal, so the program cannot reach the one the tests
      // were started from.
      setsid();
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) execChild(name, directory, options, outPipe[1], errPipe[1], fd3Pipe[1]);
  // The parent must give up its write ends, or the reads below would never see end of file and the
  // loop would run to its deadline.
  close(outPipe[1]);
  close(errPipe[1]);
  if (fd3Pipe[1] >= 0) close(fd3Pipe[1]);
  if (options.closeOutputReader) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }

  if (options.breakAt == BreakMoment::WhenBlocked ||
      options.breakAt == BreakMoment::KeyWhenBlocked || options.whenBlocked ||
      options.hangUpWhenBlocked) {
    // The console is not read before the loop below, so a program that writes enough fills the
    // terminal's buffer and sleeps.
    waitUntilBlocked(pid);
    if (options.whenBlocked) options.whenBlocked(pid);
    if (options.breakAt == BreakMoment::WhenBlocked) kill(pid, options.breakSignal);
    if (options.breakAt == BreakMoment::KeyWhenBlocked) {
      const char key = kInterruptKey;
      // Bytes written to the master side count as typed keys; the terminal turns this one into
      // SIGINT if ISIG is set.
      if (write(master, &key, 1) != 1) throw std::runtime_error("typing Ctrl-C failed");
    }
    if (options.hangUpWhenBlocked) {
      // Closing the master side hangs up the terminal. The -1 keeps the loop below from polling
      // it.
      close(master);
      master = -1;
    }
  }
  // Starts true when there is no break or it has been dealt with already; the two delayed moments
  // leave it to the loop.
  bool breakSent =
      options.breakAt != BreakMoment::AfterOutput && options.breakAt != BreakMoment::AfterStart;
  std::chrono::steady_clock::time_point firstOutput;

  RunResult result;
  // Pairs each descriptor with the string it fills; -1 marks a source that is unused or finished.
  struct Source {
    int fd;
    std::string* into;
  } sources[4] = {{outPipe[0], &result.out},
                  {errPipe[0], &result.err},
                  {master, &result.console},
                  {fd3Pipe[0], &result.fd3}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    struct pollfd fds[4];
    int count = 0;
    for (const Source& s : sources) {
      if (s.fd >= 0) fds[count++] = {s.fd, POLLIN, 0};
    }
    if (count == 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // A program that hangs is reported as ended by SIGKILL, so the test fails and does not wait
      // for ever.
      kill(pid, SIGKILL);
      break;
    }
    if (!breakSent && (!result.console.empty() || options.breakAt == BreakMoment::AfterStart)) {
      const auto now = std::chrono::steady_clock::now();
      // A default time point means that the delay has not begun. AfterStart counts from before the
      // fork, AfterOutput from the pass that first finds console bytes.
      if (firstOutput == std::chrono::steady_clock::time_point{}) {
        firstOutput = options.breakAt == BreakMoment::AfterStart ? started : now;
      }
      if (now - firstOutput >= std::chrono::microseconds(options.breakDelayUs)) {
        kill(pid, options.breakSignal);
        breakSent = true;
      }
    }
    if (options.sampleMemory) {
      result.anonymousPeakKb = std::max(result.anonymousPeakKb, anonymousMemoryKb(pid));
    }
    // Sampling wakes every millisecond. While a break is still due, poll returns at once so that
    // delays in microseconds can be kept; otherwise 100 ms is enough to check the deadline.
    const int timeoutMs = options.sampleMemory ? 1 : breakSent ? 100 : 0;
    if (poll(fds, static_cast<nfds_t>(count), timeoutMs) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      // A hangup sets revents too, so the read below gets to see the end of the stream.
      if (fds[i].revents == 0) continue;
      for (Source& s : sources) {
        if (s.fd != fds[i].fd) continue;
        char chunk[65536];
        const ssize_t n = read(s.fd, chunk, sizeof chunk);
        if (n > 0) {
          s.into->append(chunk, static_cast<std::size_t>(n));
        } else {
          close(s.fd);  // end of file, or EIO once the terminal's other side is gone
          s.fd = -1;
        }
      }
    }
  }
  for (Source& s : sources) {
    if (s.fd >= 0) close(s.fd);
  }
  int wstatus = 0;
  struct rusage usage = {};
  // wait4 gives the resource usage of this one child, where getrusage would mix in children reaped
  // earlier.
  wait4(pid, &wstatus, 0, &usage);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  result.maxRssKb = usage.ru_maxrss;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

std::string filterThrough(const std::string& command, const std::string& input) {
  // Tests run side by side, each in its own process.
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kiv-filter-" + std::to_string(getpid())))
          .string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the shell opens it. popen connects one direction only, hence the file for the input.
  std::ofstream(file, std::ios::binary) << input;
  FILE* pipe = popen((command + " <" + file).c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  // Removed before the status is checked, so a failing command leaves no file behind.
  std::remove(file.c_str());
  if (status != 0) throw std::runtime_error(command + " failed on its input");
  return output;
}

}  // namespace kiv::test
