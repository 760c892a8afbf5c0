/*
 * Checks how a RankTable orders, fills, empties and copies its entries, by rendering small tables
 * to one string. The builder sets rankCount, marks the storage as stale, clears the table and then
 * offers entries one at a time, so that a check can tell a position that merely reads empty from
 * one that was written. Positions count from 1 through at(), while entries is indexed from 0.
 */
#include "core/rank_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

RankEntry entry(const char* name, std::int32_t value) {
  RankEntry e;
  assign(e.name, name);
  e.value = value;
  return e;
}

std::string contents(const RankTable& t) {
  std::string s;
  for (int p = 1; p <= t.rankCount; ++p) {
    s += std::string(view(at(t, p).name)) + "=" + std::to_string(at(t, p).value) + " ";
  }
  return s;
}

RankTable tableOf(int n, const std::vector<RankEntry>& offers) {
  RankTable t;
  t.rankCount = n;
  // Slots past rankCount are marked too. The value 99 would beat an offer such as 5 if the table
  // still compared against what its storage held.
  for (int p = 1; p <= kTablePositions; ++p) t.entries[p - 1] = entry("stale", 99);
  clear(t);
  for (const RankEntry& e : offers) offer(t, e);
  return t;
}

// An offer goes behind equal values and ahead of smaller ones: with B=2 and C=1 held, D=2 lands
// between them. Values of zero or below take no position.
TEST(RankTable, OfferKeepsValuesInOrderWithTiesInOfferingOrder) {
  struct Case {
    int n;
    std::vector<RankEntry> offers;
    const char* expected;
  } cases[] = {
      {1, {entry("A", 5), entry("B", 5)}, "A=5 "},
      {3, {entry("A", 1), entry("B", 2), entry("C", 3), entry("D", 4)}, "D=4 C=3 B=2 "},
      {3, {entry("A", 3), entry("B", 2), entry("C", 1), entry("D", 1)}, "A=3 B=2 C=1 "},
      {4, {entry("A", 3), entry("B", 2), entry("C", 2), entry("D", 2)}, "A=3 B=2 C=2 D=2 "},
      {4, {entry("A", 3), entry("B", 2), entry("C", 1), entry("D", 2)}, "A=3 B=2 D=2 C=1 "},
      {3, {entry("A", 0), entry("B", -4)}, "=0 =0 =0 "},
      {3, {entry("A", 7)}, "A=7 =0 =0 "},
      {2, {entry("A", 65535), entry("B", 65536)}, "B=65536 A=65535 "},
  };
  for (const Case& k : cases) EXPECT_EQ(contents(tableOf(k.n, k.offers)), k.expected);
}

TEST(RankTable, NoPositionsInUseChangesNothing) {
  for (int n : {0, -3}) {
    RankTable t = tableOf(n, {entry("A", 9)});
    EXPECT_EQ(view(t.entries[0].name), "stale");
  }
}

// An empty table reads empty at every position, and writes none of them:
// what its storage held is still there.
TEST(RankTable, ClearEmptiesEveryPositionWritingNone) {
  RankTable t = tableOf(100, {});
  for (int p = 1; p <= kTablePositions; ++p) {
    EXPECT_EQ(at(t, p).name.length, 0) << p;
    EXPECT_EQ(at(t, p).value, 0) << p;
  }
  EXPECT_EQ(view(t.entries[0].name), "stale");
  EXPECT_EQ(view(t.entries[99].name), "stale");
}

// Offers into a table filled part way move the filled positions alone; a
// copy reads as the table does at every position and takes only the filled
// ones.
TEST(RankTable, APartlyFilledTableReadsAsAFullOneAndCopiesItsFilledPositions) {
  RankTable t = tableOf(5, {entry("B", 5), entry("D", 2), entry("A", 9), entry("C", 4)});
  EXPECT_EQ(contents(t), "A=9 B=5 C=4 D=2 =0 ");
  EXPECT_EQ(t.filled, 4);
  EXPECT_EQ(view(t.entries[4].name), "stale");
  // E=1 takes the fifth and last position; F=3 then goes in above D=2, which moves down and pushes
  // E out.
  offer(t, entry("E", 1));
  offer(t, entry("F", 3));
  EXPECT_EQ(contents(t), "A=9 B=5 C=4 F=3 D=2 ");
  RankTable u = tableOf(5, {});
  u = t;
  EXPECT_EQ(contents(u), contents(t));
  RankTable few = tableOf(5, {entry("G", 7)});
  u = few;
  EXPECT_EQ(contents(u), "G=7 =0 =0 =0 =0 ");
  EXPECT_EQ(view(u.entries[1].name), "B");  // storage past the filled one is not written
}

TEST(RankTable, AFullTableDropsItsLastEntry) {
  RankTable t = tableOf(100, {});
  for (int v = 100; v >= 1; --v) offer(t, entry("u", v));
  offer(t, entry("TOP", 1000));
  EXPECT_EQ(view(at(t, 1).name), "TOP");
  EXPECT_EQ(at(t, 2).value, 100);
  EXPECT_EQ(at(t, 100).value, 2);
  // An equal value would go behind the last entry and off the table, so a full one asks for more
  // than its last value.
  EXPECT_FALSE(wouldRank(t, 2));
  EXPECT_TRUE(wouldRank(t, 3));
}

}  // namespace
}  // namespace kiv
