/*
 * Makes a randomly named directory under the system's temporary one, removes it with its contents
 * on destruction, and lists a directory's names in sorted order.
 */
#include "tests/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace kiv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "kiv-test-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % 36];
    const fs::path candidate = fs::temp_directory_path() / name;
    std::error_code error;
    // False for a name already taken too, so two tests never share a directory; the next attempt
    // draws another name.
    if (fs::create_directory(candidate, error)) {
      path = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory can be made");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken the owner's write permission away, which would keep the contents from
  // being removed.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

std::vector<std::string> TempDir::namesIn(const std::string& directory) {
  std::vector<std::string> result;
  for (const auto& entry : fs::directory_iterator(directory)) {
    result.push_back(entry.path().filename().string());
  }
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace kiv::test
