// An in-process run in a temporary current directory, its console captured.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "run/run_state.h"
#include "tests/end_to_end.h"
#include "tools/user_file_builder.h"

namespace kiv::test {

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.path.c_str()), 0);
    freshRun();
  }
  // A new run with an empty console, in the same directory.
  void freshRun() {
    if (consoleFd_ >= 0) close(consoleFd_);
    consoleFd_ = open(".console", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(consoleFd_, 0);
    run_ = std::make_unique<kiv::Run>();
    openConsoleOn(run_->io.console, FileHandle{consoleFd_}, false);
  }
  void TearDown() override {
    close(consoleFd_);
    EXPECT_EQ(chdir(previous_), 0);
    free(previous_);
  }
  // Everything the run has written to its console so far.
  std::string console() {
    (void)flushConsole(run_->io.console);
    return readFile(dir_.file(".console"));
  }
  kiv::Run& run() { return *run_; }

  TempDir dir_;
  char* previous_ = nullptr;
  int consoleFd_ = -1;
  std::unique_ptr<kiv::Run> run_;
};

}  // namespace kiv::test
