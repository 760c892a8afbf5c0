// Slots are made at their first use, once, and only those asked for.
#include "core/lazy_slots.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

int made = 0;

struct Counted {
  Counted() { ++made; }
  int value = 7;
};

TEST(LazySlots, MakesEachSlotAtItsFirstUseAndNoOther) {
  static LazySlots<Counted, 32> slots;
  made = 0;
  const LazySlots<Counted, 32>& seen = slots;
  // Read before it is made: a slot as it will be made, and nothing made.
  EXPECT_EQ(seen[5].value, 7);
  const int before = made;
  slots[5].value = 1;
  slots[30].value = 2;
  EXPECT_EQ(made, before + 2);
  slots[5].value += 10;
  EXPECT_EQ(made, before + 2) << "a slot is made once";
  EXPECT_EQ(seen[5].value, 11);
  EXPECT_EQ(seen[30].value, 2);
  EXPECT_EQ(seen[6].value, 7);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(slots.made[i], i == 5 || i == 30) << i;
}

}  // namespace
}  // namespace kiv
