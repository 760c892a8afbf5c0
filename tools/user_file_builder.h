// Builds user files and other fixtures from a few fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::test {

struct FixtureUser {
  std::string name;
  std::int32_t uploadKb = 0;
  std::int32_t downloadKb = 0;
  std::uint16_t calls = 0;
  std::uint16_t posts = 0;
  int nameLength = -1;  // the length byte; -1 for the name's own length
};

// One 1567-byte record. Bytes the system does not read hold a busy pattern, so
// that reading a wrong offset shows.
std::string userRecord(const FixtureUser& user);
// Two leading records that are not users (they hold values that would rank
// first if they were ever examined), then one record per user.
std::string userFile(const std::vector<FixtureUser>& users);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

}  // namespace kiv::test
