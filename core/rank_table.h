// The ranking table: the best users found so far, highest value first.
#pragma once

#include <cstdint>

#include "core/lazy_slots.h"
#include "core/short_text.h"

namespace kiv {

inline constexpr int kTablePositions = 100;
inline constexpr int kNameCapacity = 36;

struct RankEntry {
  ShortText<kNameCapacity> name;
  std::int32_t value = 0;
  // The user's number in the file (its record's less 2): a scan in parts
  // puts equal values in file order by it.
  std::uint64_t user = 0;
};

// An empty position: no user, no name.
inline constexpr RankEntry kEmptyPosition{};

// Positions 1..filled hold what was put there, the rest of the N in use are
// empty whatever the storage holds: an empty table is made and cleared
// without writing its entries, and a copy takes the filled ones alone, so
// that a table costs the memory of the users it ranks.
struct RankTable {
  // N, the positions in use; 0 or less means none.
  // REQUIRES: at most kTablePositions.
  int rankCount = 0;
  int filled = 0;                                 // REQUIRES: 0 <= filled <= kTablePositions
  FillSlots<RankEntry, kTablePositions> entries;  // position p is entries[p - 1]

  RankTable() = default;
  RankTable(const RankTable& other) { *this = other; }
  RankTable& operator=(const RankTable& other);
};

// Only users whose value is above 0 are offered, so a position whose value is
// 0 holds no user, whatever its name.
inline bool holdsUser(const RankEntry& entry) { return entry.value > 0; }

// REQUIRES: 1 <= p <= kTablePositions.
inline const RankEntry& at(const RankTable& table, int p) {
  return p <= table.filled ? table.entries[p - 1] : kEmptyPosition;
}

// Empties positions 1..N, writing none of them.
void clear(RankTable& table);
// Inserts at the first position whose value is smaller than the candidate's;
// equal values keep their order, so the earlier user in the file ranks higher.
void offer(RankTable& table, const RankEntry& candidate);
// REQUIRES: 1 <= p <= N, p at most one past the filled positions. Moves
// positions p..N-1 down one and stores the candidate at p.
void insertAt(RankTable& table, const RankEntry& candidate, int p);
// Whether offering a candidate of this value would change the table. The values
// are non-increasing, so only the last position needs to be compared.
inline bool wouldRank(const RankTable& table, std::int32_t value) {
  return table.rankCount >= 1 && value > at(table, table.rankCount).value;
}

}  // namespace kiv
