// make_users: writes a user file of invented users, for benchmarks and trials.
// Usage: make_users COUNT FILE    COUNT users "USER n" with values from a
//                                 fixed pseudo-random sequence
//        make_users --sample FILE the 14 users of the sample boards

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/user_file_builder.h"

namespace {

// Invented callers of an invented board: name, upload KB, download KB, calls,
// posts. One name takes all 36 characters, and fewer than 10 users have
// downloaded or posted, so that the sample templates show a long name and
// unfilled ranks.
const std::vector<kiv::test::FixtureUser> kSampleUsers = {
    {"MIDNIGHT RIDER OF THE BBS", 48211, 120553, 412, 233},
    {"ANSI ANNIE", 152340, 40210, 655, 871},
    {"BAUD RATE BOB", 2210, 98300, 97, 12},
    {"NIGHT OWL", 66000, 64000, 950, 402},
    {"DOC BITWIZE", 310455, 0, 388, 0},
    {"PIXEL PETE", 8080, 0, 143, 0},
    {"FLOPPY FRANK", 1440, 0, 52, 0},
    {"TURBO TINA", 90210, 45105, 731, 640},
    {"XMODEM XAVIER", 512, 204800, 265, 18},
    {"LORD OF THE EIGHT BIT SCROLLING TEXT", 30100, 150000, 480, 77},
    {"LUNA TIC", 0, 0, 21, 0},
    {"GUEST", 0, 250000, 990, 0},
    {"MODEM MARY", 77000, 0, 512, 505},
    {"OLD GREY MODEM", 0, 0, 600, 0},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_users COUNT FILE | make_users --sample FILE\n");
    return 2;
  }
  if (std::string(argv[1]) == "--sample") {
    kiv::test::writeFile(argv[2], kiv::test::userFile(kSampleUsers));
    return 0;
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
