#include "tests/end_to_end.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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

namespace {

constexpr char kInterruptKey = 0x03;  // Ctrl-C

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

[[noreturn]] void execChild(const std::string& name, const std::string& directory,
                            const RunOptions& options, int outWrite, int errWrite) {
  if (options.unprivileged && geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  dup2(outWrite, 1);
  if (!options.standardErrorOnTerminal) dup2(errWrite, 2);
  if (options.closeStandardOutput) close(1);
  if (!options.standardOutputPath.empty()) {
    const int fd = open(options.standardOutputPath.c_str(), O_WRONLY);
    if (fd < 0) _exit(124);
    dup2(fd, 1);
    close(fd);
  }
  if (options.interruptIgnored) signal(SIGINT, SIG_IGN);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", options.locale.c_str(), 1);
  if (options.breakAt == BreakMoment::BeforeStart) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    raise(SIGINT);
  }
  const std::string path = options.executable.empty() ? programPath(name) : options.executable;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(127);
}

}  // namespace

RunResult runProgram(const std::string& name, const std::string& directory,
                     const RunOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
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
  if (pid == 0) execChild(name, directory, options, outPipe[1], errPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);

  if (options.breakAt == BreakMoment::WhenBlocked ||
      options.breakAt == BreakMoment::KeyWhenBlocked || options.whenBlocked ||
      options.hangUpWhenBlocked) {
    waitUntilBlocked(pid);
    if (options.whenBlocked) options.whenBlocked(pid);
    if (options.breakAt == BreakMoment::WhenBlocked) kill(pid, SIGINT);
    if (options.breakAt == BreakMoment::KeyWhenBlocked) {
      const char key = kInterruptKey;
      if (write(master, &key, 1) != 1) throw std::runtime_error("typing Ctrl-C failed");
    }
    if (options.hangUpWhenBlocked) {
      close(master);
      master = -1;
    }
  }
  bool breakSent = options.breakAt != BreakMoment::AfterOutput;
  std::chrono::steady_clock::time_point firstOutput;

  RunResult result;
  struct Source {
    int fd;
    std::string* into;
  } sources[3] = {{outPipe[0], &result.out}, {errPipe[0], &result.err}, {master, &result.console}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    struct pollfd fds[3];
    int count = 0;
    for (const Source& s : sources) {
      if (s.fd >= 0) fds[count++] = {s.fd, POLLIN, 0};
    }
    if (count == 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (!breakSent && !result.console.empty()) {
      const auto now = std::chrono::steady_clock::now();
      if (firstOutput == std::chrono::steady_clock::time_point{}) firstOutput = now;
      if (now - firstOutput >= std::chrono::microseconds(options.breakDelayUs)) {
        kill(pid, SIGINT);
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
  return result;
}

}  // namespace kiv::test
