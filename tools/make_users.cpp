// make_users: writes a user file of invented users, for benchmarks and trials.
// Usage: make_users COUNT FILE
// The users are the same for the same COUNT: names "USER n", values from a
// fixed pseudo-random sequence.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/user_file_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_users COUNT FILE\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  const std::string header = kiv::test::userFile({});
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::uint32_t state = 2463534242u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::string block;
  for (long i = 0; i < count; ++i) {
    kiv::test::FixtureUser user;
    user.name = "USER " + std::to_string(i);
    user.uploadKb = static_cast<std::int32_t>(next() % 5000000);
    user.downloadKb = static_cast<std::int32_t>(next() % 5000000);
    user.calls = static_cast<std::uint16_t>(next() % 65536);
    user.posts = static_cast<std::uint16_t>(next() % 65536);
    block += kiv::test::userRecord(user);
    if (block.size() >= (1u << 20) || i + 1 == count) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_users: %s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
