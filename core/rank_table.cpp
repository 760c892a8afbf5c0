#include "core/rank_table.h"

#include <cstring>
#include <type_traits>

namespace kiv {

static_assert(std::is_trivially_copyable_v<RankEntry>);

RankTable& RankTable::operator=(const RankTable& other) {
  if (this == &other) return *this;
  rankCount = other.rankCount;
  filled = other.filled;
  if (filled > 0) {
    std::memcpy(entries.storage, other.entries.storage,
                static_cast<std::size_t>(filled) * sizeof(RankEntry));
  }
  return *this;
}

void clear(RankTable& table) { table.filled = 0; }

void insertAt(RankTable& table, const RankEntry& candidate, int p) {
  // Only filled positions move: those past them are empty, and stay so.
  const int last = table.filled < table.rankCount - 1 ? table.filled : table.rankCount - 1;
  if (last >= p) {
    std::memmove(&table.entries[p], &table.entries[p - 1],
                 static_cast<std::size_t>(last - p + 1) * sizeof(RankEntry));
  }
  table.entries[p - 1] = candidate;
  if (last + 1 > table.filled) table.filled = last + 1;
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
