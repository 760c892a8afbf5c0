// The break and the other signals and limits, end to end: a break ends the
// run within a fraction of a second at any step, on any of its signals; a
// broken pipe and a file over the size limit are failures of their write; and
// none of them ever leaves a temporary file or a changed bulletin behind.
#include "platform/break_signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bulletin/bulletin.h"
#include "core/text_output.h"
#include "tests/end_to_end.h"
#include "tests/small_board.h"
#include "tools/user_file_builder.h"

namespace kiv::test {
namespace {

class Signals : public SmallBoard {
 protected:
  void SetUp() override {
    SmallBoard::SetUp();
    writeFile(dir.file("BULL.ANS"), kEarlier);
  }
  RunResult run(RunOptions options, const std::string& bulletin = "BULL.ANS") {
    options.args = {bulletin, "2"};
    return runProgram("kivdlk", dir.path, options);
  }
  // The earlier bulletin stands, and no temporary file is left.
  void expectUntouched(const std::string& context) {
    EXPECT_EQ(readFile(dir.file("BULL.ANS")), kEarlier) << context;
    for (const std::string& name : dir.names()) EXPECT_NE(name[0], '.') << context << name;
  }
  void replace(const std::string& name, const std::string& link) {
    std::remove(dir.file(name).c_str());
    ASSERT_EQ(symlink(link.c_str(), dir.file(name).c_str()), 0);
  }
};

TEST_F(Signals, ABreakEndsARunOnEndlessInputWithinAFractionOfASecond) {
  // A sparse file of 1 GiB: a header far too large to copy in that time.
  const std::string huge = dir.file("huge");
  writeFile(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), 1L << 30), 0);
  struct Case {
    const char* input;
    std::string source;
    int signal;
  } cases[] = {
      {"KIVDLK1.ANS", "/dev/zero", SIGINT},  {"KIVDLK1.ANS", "/dev/zero", SIGTERM},
      {"KIVDLK1.ANS", "/dev/zero", SIGQUIT}, {"KIVDLK1.ANS", "/dev/zero", SIGHUP},
      {"KIVDLK2.ANS", "/dev/zero", SIGINT},  {"KIVDLK3.ANS", "/dev/zero", SIGINT},
      {"KIVEXCL.TXT", "/dev/zero", SIGINT},  {"KIV.CFG", "/dev/zero", SIGINT},
      {"KIVDLK1.ANS", huge, SIGINT},
  };
  for (const Case& k : cases) {
    const std::string context =
        std::string(k.input) + " from " + k.source + ", signal " + std::to_string(k.signal);
    const bool present = access(dir.file(k.input).c_str(), F_OK) == 0;
    const std::string kept = present ? readFile(dir.file(k.input)) : "";
    replace(k.input, k.source);
    RunOptions options;
    options.breakAt = BreakMoment::AfterStart;
    options.breakDelayUs = 100000;
    options.breakSignal = k.signal;
    // Should the break fail, endless input fills no disk.
    options.fileSizeLimit = 768L << 20;
    const RunResult r = run(options);
    EXPECT_EQ(r.status, 255) << context;
    EXPECT_LT(r.seconds, 0.6) << context;
    EXPECT_EQ(r.err, "") << context;
    EXPECT_TRUE(r.console.ends_with("^C\r\n")) << context << r.console;
    std::remove(dir.file(k.input).c_str());
    if (present) writeFile(dir.file(k.input), kept);
    expectUntouched(context);
  }
}

TEST_F(Signals, ABreakSignalIgnoredAtStartStaysIgnored) {
  // Sent while the run blocks in its scan, on a console that nobody reads:
  // far more dots than a pseudo-terminal holds.
  writeFile(dir.file("USERS.DAT"), userFile(std::vector<FixtureUser>(80000, {"U", 0, 1})));
  const std::string listed = "               1] U" + std::string(24, '.') + "  1\r\n";
  const std::string listedSecond = "               2] U" + std::string(24, '.') + "  1\r\n";
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    RunOptions options;
    options.ignoredAtStart = signal;
    options.breakSignal = signal;
    options.breakAt = BreakMoment::WhenBlocked;
    const RunResult r = run(options);
    EXPECT_EQ(r.status, 0) << signal << r.err;
    EXPECT_EQ(r.console,
              "CALCULATING" + std::string(80000, '.') + "\r\n\r\n" + listed + listedSecond)
        << signal;
    EXPECT_EQ(readFile(dir.file("BULL.ANS")),
              "header\r\n1 U   \r\n2 U   \r\nfooter\r\n" + kSignature);
    EXPECT_EQ(dir.names().size(), 6u) << signal;  // the board and the bulletin
    writeFile(dir.file("BULL.ANS"), kEarlier);
  }
  // Sent while the run waits for its header, a FIFO that the test then fills.
  writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 10}, {"BO", 0, 20}}));
  std::remove(dir.file("KIVDLK1.ANS").c_str());
  ASSERT_EQ(mkfifo(dir.file("KIVDLK1.ANS").c_str(), 0644), 0);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    RunOptions options;
    options.ignoredAtStart = signal;
    options.whenBlocked = [&](pid_t pid) {
      kill(pid, signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      writeFile(dir.file("KIVDLK1.ANS"), "header\r\n");
    };
    const RunResult r = run(options);
    EXPECT_EQ(r.status, 0) << signal << r.err;
    EXPECT_EQ(readFile(dir.file("BULL.ANS")),
              "header\r\n1 BO  \r\n2 ANN \r\nfooter\r\n" + kSignature);
    writeFile(dir.file("BULL.ANS"), kEarlier);
  }
}

// KIV.CFG as a FIFO: a break ends the run at once, whether it waits for a
// writer in the open or for bytes from a writer that sends none.
TEST_F(Signals, ABreakEndsARunBlockedOnItsConfiguration) {
  std::remove(dir.file("KIV.CFG").c_str());
  ASSERT_EQ(mkfifo(dir.file("KIV.CFG").c_str(), 0644), 0);
  for (const bool writer : {false, true}) {
    // Opened for reading too, this end never waits for the program.
    const int fd = writer ? open(dir.file("KIV.CFG").c_str(), O_RDWR) : -1;
    RunOptions options;
    options.breakAt = BreakMoment::WhenBlocked;
    const RunResult r = run(options);
    if (fd >= 0) close(fd);
    EXPECT_EQ(r.status, 255) << (writer ? "in the read" : "in the open");
    EXPECT_EQ(r.err, "") << writer;
    EXPECT_TRUE(r.console.ends_with("^C\r\n")) << writer << r.console;
    EXPECT_LT(r.seconds, 1.0) << writer;
    expectUntouched(writer ? "in the read" : "in the open");
  }
}

// Whatever signal ends the run while it composes a bulletin, no file is left:
// not beside the bulletin, nor in the temporary directory, nor in /tmp.
// Beside the bulletin it is composed in a nameless file, or, where the file
// system refuses those, in a named one that the signal removes first. The
// header outgrows the bulletin's buffer, so that its file is made before the
// run waits for its footer.
TEST_F(Signals, NoSignalLeavesATemporaryFile) {
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0755), 0);
  const auto newInTmp = [](const std::vector<std::string>& before) {
    std::vector<std::string> found;
    for (const std::string& name : TempDir::namesIn("/tmp")) {
      if (name.starts_with(".kiv") && !std::binary_search(before.begin(), before.end(), name)) {
        found.push_back(name);
      }
    }
    return found;
  };
  writeFile(dir.file("KIVDLK1.ANS"), std::string(kOutBufferSize, 'h') + "\r\n");
  std::remove(dir.file("KIVDLK3.ANS").c_str());
  ASSERT_EQ(mkfifo(dir.file("KIVDLK3.ANS").c_str(), 0644), 0);
  for (const bool nameless : {true, false}) {
    if (!nameless && !systemCallsCanBeFailed()) continue;  // said below
    // Replaced by renaming, and written in place (a second hard link).
    for (const bool inPlace : {false, true}) {
      for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGBUS, SIGTERM}) {
        const std::string context = std::string(nameless ? "" : "named, ") +
                                    (inPlace ? "in place, " : "") + "signal " +
                                    std::to_string(signal);
        writeFile(dir.file("bull/top.ans"), kEarlier);
        std::remove(dir.file("bull/link.ans").c_str());
        if (inPlace) link(dir.file("bull/top.ans").c_str(), dir.file("bull/link.ans").c_str());
        const std::vector<std::string> bull = TempDir::namesIn(dir.file("bull"));
        const std::vector<std::string> tmp = TempDir::namesIn("/tmp");
        RunOptions options;
        options.environment = {"TMPDIR=" + dir.file("tmp")};
        options.refuseNamelessFiles = !nameless;
        options.breakAt = BreakMoment::WhenBlocked;  // on the footer, a FIFO without a writer
        options.breakSignal = signal;
        // Beside a bulletin that is renamed, the file composed has a name
        // only where nameless files are refused.
        std::size_t composing = 0;
        options.whenBlocked = [&](pid_t) { composing = TempDir::namesIn(dir.file("bull")).size(); };
        const RunResult r = run(options, "bull/top.ans");
        EXPECT_EQ(composing, bull.size() + (nameless || inPlace ? 0 : 1)) << context;
        if (signal == SIGTERM) {
          EXPECT_EQ(r.status, 255) << context;
        } else {
          EXPECT_EQ(r.signal, signal) << context << ": exit status " << r.status;
        }
        EXPECT_EQ(readFile(dir.file("bull/top.ans")), kEarlier) << context;
        EXPECT_EQ(TempDir::namesIn(dir.file("bull")), bull) << context;
        EXPECT_EQ(TempDir::namesIn(dir.file("tmp")), std::vector<std::string>{}) << context;
        EXPECT_EQ(newInTmp(tmp), std::vector<std::string>{}) << context;
      }
    }
  }
  if (!systemCallsCanBeFailed())
    GTEST_SKIP() << "named temporary files not tried: " << kNoFailingCalls;
}

// The system's own limit of processor time ends a run that composes a header
// from /dev/zero, and leaves no file behind however large it had grown.
TEST_F(Signals, TheProcessorTimeLimitLeavesNoTemporaryFile) {
  if (!processorTimeCanBeLimited()) {
    GTEST_SKIP() << "under an emulator the emulator's own start uses up the processor time";
  }
  ASSERT_EQ(mkdir(dir.file("bull").c_str(), 0755), 0);
  replace("KIVDLK1.ANS", "/dev/zero");
  for (const bool nameless : {true, false}) {
    if (!nameless && !systemCallsCanBeFailed()) continue;
    RunOptions options;
    options.refuseNamelessFiles = !nameless;
    options.processorTimeMs = 150;
    options.fileSizeLimit = 2L << 30;  // should the limit fail, no disk is filled
    const RunResult r = run(options, "bull/top.ans");
    EXPECT_EQ(r.signal, SIGXCPU) << nameless << ": exit status " << r.status << r.err;
    // The ranking was shown: the time ran out while the bulletin was composed.
    EXPECT_NE(r.console.find("2] ANN"), std::string::npos) << r.console;
    EXPECT_EQ(TempDir::namesIn(dir.file("bull")), std::vector<std::string>{}) << nameless;
  }
}

TEST_F(Signals, ABrokenPipeAndTheFileSizeLimitAreFailuresOfTheirWrite) {
  writeFile(dir.file("KIVDLK1.ANS"), std::string(1 << 20, 'h'));
  RunOptions limited;
  limited.fileSizeLimit = 64 * 1024;
  const RunResult tooLarge = run(limited);
  EXPECT_EQ(tooLarge.status, 1);
  EXPECT_EQ(tooLarge.err, "kivdlk: BULL.ANS: File too large\n");
  expectUntouched("ulimit -f");
  RunOptions unread;
  unread.closeOutputReader = true;
  for (const char* bulletin : {"", "/dev/stdout"}) {
    const RunResult broken = run(unread, bulletin);
    EXPECT_EQ(broken.status, 1) << bulletin;
    EXPECT_EQ(broken.err, "kivdlk: " + std::string(*bulletin ? bulletin : "standard output") +
                              ": Broken pipe\n");
  }
  expectUntouched("a broken pipe");
}

}  // namespace
}  // namespace kiv::test
