// A fresh directory for one test, on any system.
#pragma once

#include <string>
#include <vector>

namespace kiv::test {

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> names() const { return namesIn(path); }
  static std::vector<std::string> namesIn(const std::string& directory);
  std::string path;
};

}  // namespace kiv::test
