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

namespace kiv::test {

namespace fs = std::filesystem;

std::string programPath(const std::string& name) {
  return std::string(KIV_PROGRAM_DIR) + "/" + name;
}

bool runsUnderEmulator() { return KIV_RUNNER[0] != '\0'; }

bool systemCallsCanBeFailed() { return !runsUnderEmulator(); }

namespace {

constexpr char kInterruptKey = 0x03;  // Ctrl-C

// The runner's program and its arguments, split at blanks.
std::vector<std::string> runnerWords() {
  std::vector<std::string> words;
  std::string word;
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

char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Waits until the program sleeps in a write to a console that nobody reads.
void waitUntilBlocked(pid_t pid) {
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
constexpr unsigned kAuditArch = 0;
#endif

// Makes one system call fail with EIO from now on, across exec: the program
// meets a real failure of that call, with no change to the program.
bool failSystemCall(int number) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void execChild(const std::string& name, const std::string& directory,
                            const RunOptions& options, int outWrite, int errWrite, int fd3Write) {
  if (options.unprivileged && geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (!options.outputFile.empty()) {
    const int file = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file < 0) _exit(124);
    dup2(file, 1);
    close(file);
  } else {
    dup2(outWrite, 1);
  }
  if (!options.standardErrorOnTerminal) dup2(errWrite, 2);
  if (fd3Write >= 0) dup2(fd3Write, 3);
  if (options.closeStandardOutput) close(1);
  if (!options.standardOutputPath.empty()) {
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
  if (options.failingCall >= 0 && !failSystemCall(options.failingCall)) _exit(122);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", options.locale.c_str(), 1);
  for (const std::string& setting : options.environment) {
    const std::size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  if (options.ignoredAtStart != 0) signal(options.ignoredAtStart, SIG_IGN);
  if (options.breakAt == BreakMoment::BeforeStart) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    raise(SIGINT);
  }
  const std::string path = options.executable.empty() ? programPath(name) : options.executable;
  std::vector<std::string> words = runnerWords();
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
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
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      (options.captureDescriptor3 && pipe2(fd3Pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  int master = -1;
  pid_t pid;
  if (options.console == ConsoleKind::Terminal) {
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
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
      setsid();
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) execChild(name, directory, options, outPipe[1], errPipe[1], fd3Pipe[1]);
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
    waitUntilBlocked(pid);
    if (options.whenBlocked) options.whenBlocked(pid);
    if (options.breakAt == BreakMoment::WhenBlocked) kill(pid, options.breakSignal);
    if (options.breakAt == BreakMoment::KeyWhenBlocked) {
      const char key = kInterruptKey;
      if (write(master, &key, 1) != 1) throw std::runtime_error("typing Ctrl-C failed");
    }
    if (options.hangUpWhenBlocked) {
      close(master);
      master = -1;
    }
  }
  bool breakSent =
      options.breakAt != BreakMoment::AfterOutput && options.breakAt != BreakMoment::AfterStart;
  std::chrono::steady_clock::time_point firstOutput;

  RunResult result;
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
      kill(pid, SIGKILL);
      break;
    }
    if (!breakSent && (!result.console.empty() || options.breakAt == BreakMoment::AfterStart)) {
      const auto now = std::chrono::steady_clock::now();
      if (firstOutput == std::chrono::steady_clock::time_point{}) {
        firstOutput = options.breakAt == BreakMoment::AfterStart ? started : now;
      }
      if (now - firstOutput >= std::chrono::microseconds(options.breakDelayUs)) {
        kill(pid, options.breakSignal);
        breakSent = true;
      }
    }
    const int timeoutMs = breakSent ? 100 : 0;
    if (poll(fds, static_cast<nfds_t>(count), timeoutMs) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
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
  wait4(pid, &wstatus, 0, &usage);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.maxRssKb = usage.ru_maxrss;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace kiv::test
