// The host's user file, USERS.DAT: fixed records of 1567 bytes with no header
// or trailer. Records 0 and 1 are not users. Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/rank_table.h"

namespace kiv {

inline constexpr std::size_t kRecordSize = 1567;
inline constexpr std::size_t kSkippedRecords = 2;

// The fields the system reads; every other byte is left alone.
inline constexpr std::size_t kNameLengthOffset = 0;    // unsigned 8-bit
inline constexpr std::size_t kNameOffset = 1;          // 36 single-byte characters
inline constexpr std::size_t kUploadKbOffset = 409;    // signed 32-bit
inline constexpr std::size_t kDownloadKbOffset = 413;  // signed 32-bit
inline constexpr std::size_t kCallsOffset = 427;       // unsigned 16-bit
inline constexpr std::size_t kPostsOffset = 429;       // unsigned 16-bit

// Records that carry their counters alone, as a period's differences are made:
// each kCountersStride bytes after the one before, its counters at their
// offsets in a user record, so that every statistic reads them as it reads a
// user's. The room for `count` of them runs from where the first one's bytes
// would begin to the last one's counters (countersRoom).
inline constexpr std::size_t kCountersOffset = kUploadKbOffset;
inline constexpr std::size_t kCountersEnd = kPostsOffset + 2;
inline constexpr std::size_t kCountersStride = 32;
static_assert(kCountersEnd - kCountersOffset <= kCountersStride);
constexpr std::size_t countersRoom(std::size_t count) {
  return kCountersOffset + count * kCountersStride;
}

// One record, seen where it lies in the scan's buffer.
struct UserRecord {
  const unsigned char* bytes;  // kRecordSize bytes, or the counters' alone
};

// Read for every user by every rule, so defined here, where the rules inline them.
inline std::uint32_t littleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t littleEndian16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::int32_t uploadKb(UserRecord record) {
  return static_cast<std::int32_t>(littleEndian32(record.bytes + kUploadKbOffset));
}
inline std::int32_t downloadKb(UserRecord record) {
  return static_cast<std::int32_t>(littleEndian32(record.bytes + kDownloadKbOffset));
}
inline std::uint16_t calls(UserRecord record) {
  return littleEndian16(record.bytes + kCallsOffset);
}
inline std::uint16_t posts(UserRecord record) {
  return littleEndian16(record.bytes + kPostsOffset);
}
// The name's first min(length, 36) characters, each control byte (0x00 to
// 0x1F) stored as '?' so that a name can never carry a control into a listing.
void copyName(UserRecord record, ShortText<kNameCapacity>& name);

// A statistic: yields the user's value, or false for no value (the user is
// passed over).
using ValueRule = bool (*)(UserRecord record, std::int32_t& value);

// A value rule applied to `count` records from `first` on, each `stride` bytes
// after the one before (kRecordSize in a user file, kCountersStride where
// they carry their counters alone): values[i] is record i's value, or 0 when
// it has none (no value and 0 alike rank nobody), where that is above
// `above`; elsewhere it is that or 0, as the rule finds cheaper. The scan
// asks for the users above the value a table takes alone: a rule whose value
// costs a division tells the others apart by a multiplication. Made from a
// ValueRule by applyToBlock.
// REQUIRES: above >= 0.
using BlockRule = void (*)(const unsigned char* first, std::size_t stride, std::size_t count,
                           std::int32_t above, std::int32_t* values);

// The scan asks every rule of a run for a whole block of users at a time, so
// that a rule costs a call per block rather than per user.
template <ValueRule Rule>
void applyToBlock(const unsigned char* first, std::size_t stride, std::size_t count,
                  std::int32_t /*above*/, std::int32_t* values) {
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t value = 0;
    values[i] = Rule(UserRecord{first + i * stride}, value) ? value : 0;
  }
}

}  // namespace kiv
