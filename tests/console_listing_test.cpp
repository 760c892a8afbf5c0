/*
 * Checks the ranking shown on the console, first the exact bytes that listingLine gives for one
 * position, then what listRanking prints for a whole table. The tests on whole tables set
 * rankCount before they fill the table, then compare the captured console text. The dots differ
 * between the two, which is why there are two filler helpers.
 */
#include "core/console_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "core/user_scan.h"
#include "tests/io_fixture.h"

namespace kiv {
namespace {

// The listing's dots, 0xFA, and as a console outside a UTF-8 locale shows them.
std::string filler(int n) { return std::string(static_cast<std::size_t>(n), '\xFA'); }
std::string shownFiller(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

RankEntry entry(const std::string& name, std::int32_t value) {
  RankEntry e;
  assign(e.name, name);
  e.value = value;
  return e;
}

// Dots fill the name to 25 columns, but at least one is kept, and the value is right-aligned in
// three. "SMITH" gets 20 dots, while a name of 30 bytes gets one and pushes its value right.
TEST(ConsoleListing, LineForm) {
  const std::string pad(15, ' ');
  struct Case {
    int position;
    RankEntry entry;
    std::string expected;
  } cases[] = {
      {1, entry("", 0), pad + "1] " + filler(25) + "  0"},
      {3, entry("SMITH", 7), pad + "3] SMITH" + filler(20) + "  7"},
      {2, entry(std::string(24, 'N'), 150000),
       pad + "2] " + std::string(24, 'N') + filler(1) + "150000"},
      {4, entry(std::string(25, 'N'), 12), pad + "4] " + std::string(25, 'N') + filler(1) + " 12"},
      {5, entry(std::string(30, 'N'), 1234),
       pad + "5] " + std::string(30, 'N') + filler(1) + "1234"},
      {7, entry(std::string(36, 'N'), 150000),
       pad + "7] " + std::string(36, 'N') + filler(1) + "150000"},
      {6, entry("X", -5), pad + "6] X" + filler(24) + " -5"},
      {10, entry("Y", 2147483647), pad + "10] Y" + filler(24) + "2147483647"},
      {100, entry("Z", 3), pad + "100] Z" + filler(24) + "  3"},
  };
  for (const Case& k : cases) EXPECT_EQ(view(listingLine(k.position, k.entry)), k.expected);
}

class Listing : public test::IoFixture {
 protected:
  RankTable table;
};

TEST_F(Listing, TwoLineEndsThenOneLinePerPosition) {
  table.rankCount = 2;
  clear(table);
  // Only one of the two positions is filled; the other is still listed, with no name and the value
  // 0.
  offer(table, entry("ANN", 5));
  listRanking(io(), table);
  const std::string pad(15, ' ');
  EXPECT_EQ(console(), "\r\n\r\n" + pad + "1] ANN" + shownFiller(22) + "  5\r\n" + pad + "2] " +
                           shownFiller(25) + "  0\r\n");
}

TEST_F(Listing, NoPositionsGiveOnlyTheLineEnds) {
  table.rankCount = -5;
  listRanking(io(), table);
  EXPECT_EQ(console(), "\r\n\r\n");
}

TEST_F(Listing, NothingAfterAFailure) {
  table.rankCount = 2;
  clear(table);
  // A failure already noted must suppress even the two leading line ends.
  noteFailure(io(), "USERS.DAT", kShortUserFile);
  listRanking(io(), table);
  EXPECT_EQ(console(), "");
}

}  // namespace
}  // namespace kiv
