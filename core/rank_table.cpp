#include "core/rank_table.h"

namespace kiv {

void clear(RankTable& table) {
  for (int p = 1; p <= table.rankCount; ++p) table.entries[p - 1] = RankEntry{};
}

void insertAt(RankTable& table, const RankEntry& candidate, int p) {
  for (int k = table.rankCount; k >= p + 1; --k) table.entries[k - 1] = table.entries[k - 2];
  table.entries[p - 1] = candidate;
}

void offer(RankTable& table, const RankEntry& candidate) {
  for (int i = 1; i <= table.rankCount; ++i) {
    if (at(table, i).value < candidate.value) {
      insertAt(table, candidate, i);
      return;
    }
  }
}

}  // namespace kiv
