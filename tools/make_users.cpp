// make_users: writes a user file of invented users, for benchmarks and trials.
// Usage: make_users COUNT FILE    COUNT users "USER n" with values from a
//                                 fixed pseudo-random sequence
//        make_users --sample FILE the 14 users of the sample boards
//        make_users --edge FILE   users at the edges of every field: extreme
//                                 and negative values, ties, names of 0 and
//                                 36 characters, length bytes that lie, and
//                                 names holding control and code page 437 bytes
//        make_users --hostile FILE users whose names are markup, entities,
//                                 quotes and code page 437 box characters,
//                                 each ranked by every program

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

std::vector<kiv::test::FixtureUser> edgeUsers() {
  using kiv::test::FixtureUser;
  std::vector<FixtureUser> users = {
      {"MAX EVERYTHING", 2147483647, 2147483647, 65535, 65535},
      {"MIN EVERYTHING", -2147483647 - 1, -2147483647 - 1, 0, 0},
      {"NEGATIVE UP", -5, 1000, 10, 3},
      {"ZERO DOWN", 5000, 0, 1, 65535},
      {"ONE CALL", 1, 1, 1, 1},
      {"TIE A", 777, 777, 777, 777},
      {"TIE B", 777, 777, 777, 777},
      {"TIE C", 777, 777, 777, 777},
      {"THIRTY-SIX CHARACTERS OF NAME HERE!", 123456, 654321, 999, 998},
      {"", 42, 42, 42, 42},
      {"LENGTH SAYS 40", 88888, 77777, 500, 400, 40},
      {"LENGTH SAYS 255", 99999, 11111, 600, 300, 255},
      {"LENGTH SAYS 3", 55555, 22222, 700, 200, 3},
      {std::string("ESC\x1B[2JCLEAR"), 31337, 31337, 1000, 1000},
      {std::string("BELL\x07 AND\x08"
                   "BACK\r\n"),
       4242, 2424, 4242, 2424},
      {std::string("\x80\x9A\xE1\xFB\xB0\xDB\xFE NAME"), 65000, 64000, 5000, 4000},
      {std::string("NUL\0INSIDE", 10), 3000, 3000, 300, 300},
      {"GUEST", 2000000000, 2000000000, 65535, 65535},
      {"guest", 1999999999, 1999999999, 65534, 65534},
      {"HUNDRED TO ONE", 100, 1, 100, 1},
      {"ONE TO HUNDRED", 1, 100, 1, 100},
  };
  for (int i = 0; i < 30; ++i) {
    users.push_back({"RATIO " + std::to_string(i), 1000 + i * 37, 1000 - i * 31,
                     static_cast<std::uint16_t>(100 + i), static_cast<std::uint16_t>(i * i)});
  }
  return users;
}

// Names a web page must show as they stand; each user has uploaded,
// downloaded, called and posted, so that every program ranks them all.
const std::vector<kiv::test::FixtureUser> kHostileUsers = {
    {"<script>alert(1)</script>", 9000, 8000, 700, 600},
    {"<img src=x onerror=alert(2)>", 8500, 9500, 650, 640},
    {"AT&T &amp; \"QUOTED\" <B>", 8000, 7000, 900, 300},
    {"</pre><p style=\"color:red\">", 7500, 6500, 500, 450},
    {"\xC9\xCD\xCD BOX \xCD\xCD\xBB \xB0\xB1\xB2\xDB \xDA\xC4\xBF", 7000, 9000, 800, 100},
    {"'SINGLE' & \"DOUBLE\" > <", 6000, 5000, 400, 350},
    {"&#60;script&#62; &lt;b&gt;", 5000, 6000, 300, 250},
    {"\xB3\xC3\xC5\xB4 \xC8\xBC \xFE\xF9 <>&\"", 4000, 4500, 200, 150},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: make_users COUNT FILE | make_users --sample FILE | make_users --edge FILE | "
        "make_users --hostile FILE\n");
    return 2;
  }
  if (std::string(argv[1]) == "--edge") {
    kiv::test::writeFile(argv[2], kiv::test::userFile(edgeUsers()));
    return 0;
  }
  if (std::string(argv[1]) == "--hostile") {
    kiv::test::writeFile(argv[2], kiv::test::userFile(kHostileUsers));
    return 0;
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
