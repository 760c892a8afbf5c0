// The board that most end-to-end tests of one program start from: KIV.CFG
// naming the run's own directory, two users (ANN, who has downloaded 10 KB,
// and BO, 20) and kivdlk's three templates, its line template given.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/temp_dir.h"
#include "tools/user_file_builder.h"

namespace kiv::test {

// What a bulletin held before the run, where a test keeps one.
inline const std::string kEarlier = "earlier bulletin\r\n";

class SmallBoard : public ::testing::Test {
 protected:
  explicit SmallBoard(std::string lineTemplate = "! @   \r\n")
      : lineTemplate_(std::move(lineTemplate)) {}
  void SetUp() override {
    writeFile(dir.file("KIV.CFG"), "\r\n");
    writeFile(dir.file("USERS.DAT"), userFile({{"ANN", 0, 10}, {"BO", 0, 20}}));
    writeFile(dir.file("KIVDLK1.ANS"), "header\r\n");
    writeFile(dir.file("KIVDLK2.ANS"), lineTemplate_);
    writeFile(dir.file("KIVDLK3.ANS"), "footer\r\n");
  }
  TempDir dir;

 private:
  std::string lineTemplate_;
};

}  // namespace kiv::test
