// An in-process run in a temporary current directory, its console captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "run/run_driver.h"
#include "tests/temp_dir.h"
#include "tools/user_file_builder.h"

namespace kiv::test {

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
    freshRun();
  }
  // A new run with an empty console, in the same directory.
  void freshRun() {
    if (isOpen(consoleFile_)) (void)closeFile(consoleFile_);
    ASSERT_TRUE(ok(createOrTruncate(".console", consoleFile_)));
    run_ = std::make_unique<kiv::Run>();
    openConsoleOn(run_->io.console, consoleFile_, false);
    // The bytes as the run writes them, its CR LF line ends too, which a
    // console that is a log would make LF alone.
    run_->io.console.lineFeedOnly = false;
  }
  void TearDown() override {
    (void)closeFile(consoleFile_);
    std::filesystem::current_path(previous_);
  }
  // Everything the run has written to its console so far.
  std::string console() {
    (void)flushConsole(run_->io.console);
    return readFile(dir_.file(".console"));
  }
  kiv::Run& run() { return *run_; }

  TempDir dir_;
  std::filesystem::path previous_;
  FileHandle consoleFile_;
  std::unique_ptr<kiv::Run> run_;
};

}  // namespace kiv::test
