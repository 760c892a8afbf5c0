/*
 * Keeps a table sorted by falling value: offer finds the place and insertAt makes room there,
 * dropping the last entry. With a rankCount of 0 or less, clear and offer do nothing.
 */
#include "core/rank_table.h"

#include <cstring>
#include <type_traits>

namespace kiv {

static_assert(std::is_trivially_copyable_v<RankEntry>);

void clear(RankTable& table) {
  for (int p = 1; p <= table.rankCount; ++p) table.entries[p - 1] = RankEntry{};
}

void insertAt(RankTable& table, const RankEntry& candidate, int p) {
  // With 10 positions and p = 4, six entries move and the old tenth is overwritten.
  std::memmove(&table.entries[p], &table.entries[p - 1],
               static_cast<std::size_t>(table.rankCount - p) * sizeof(RankEntry));
  table.entries[p - 1] = candidate;
}

void offer(RankTable& table, const RankEntry& candidate) {
  // The values never rise down the table: the first smaller one is found by
  // halving.
  int low = 1;
  int high = table.rankCount + 1;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (at(table, middle).value < candidate.value) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low <= table.rankCount) insertAt(table, candidate, low);
}

}  // namespace kiv
