// Fixed storage for up to N objects of one kind, each made when it is first
// asked for. A run holds room for many jobs, bulletins and tables but uses a
// few: the rest are never made, so that the process never touches (and the
// system never has to give it) their memory.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace kiv {

template <typename T, int N>
struct LazySlots {
  static_assert(N >= 1);
  // Nothing ends a slot: what it holds needs no ending.
  static_assert(std::is_trivially_destructible_v<T>);
  static constexpr std::size_t kCount = static_cast<std::size_t>(N);
  // Before the storage, beside what comes before it, rather than on a page
  // of its own past the last slot.
  bool made[kCount] = {};
  alignas(T) unsigned char storage[kCount][sizeof(T)];

  // Slot i, made as T{} at its first use. REQUIRES: 0 <= i < N.
  T& operator[](int i) {
    const auto k = static_cast<std::size_t>(i);
    if (!made[k]) {
      new (storage[k]) T;
      made[k] = true;
    }
    return *std::launder(reinterpret_cast<T*>(storage[k]));
  }
  // A slot not yet made reads as a T{}, which it will be when first written.
  const T& operator[](int i) const {
    const auto k = static_cast<std::size_t>(i);
    if (made[k]) return *std::launder(reinterpret_cast<const T*>(storage[k]));
    // Made at the first read of a slot not made, not at the first read.
    static const T unmade{};
    return unmade;
  }
};

// Fixed storage for up to N objects of one kind, each written whole before
// it is read, as a table fills from its first slot: nothing is made, and no
// memory touched, before a slot is written. A slot not yet written holds
// nothing to read.
template <typename T, int N>
struct FillSlots {
  static_assert(N >= 1);
  // Written whole and read back as they lie, without being made first.
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  alignas(T) unsigned char storage[static_cast<std::size_t>(N)][sizeof(T)];

  // REQUIRES: 0 <= i < N; slot i written, unless it is being written now.
  T& operator[](int i) {
    return *std::launder(reinterpret_cast<T*>(storage[static_cast<std::size_t>(i)]));
  }
  const T& operator[](int i) const {
    return *std::launder(reinterpret_cast<const T*>(storage[static_cast<std::size_t>(i)]));
  }
};

}  // namespace kiv
