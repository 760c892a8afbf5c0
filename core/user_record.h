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

// One record, seen where it lies in the scan's buffer.
struct UserRecord {
  const unsigned char* bytes;  // kRecordSize bytes
};

std::int32_t uploadKb(UserRecord record);
std::int32_t downloadKb(UserRecord record);
std::uint16_t calls(UserRecord record);
std::uint16_t posts(UserRecord record);
// The name's first min(length, 36) characters, each control byte (0x00 to
// 0x1F) stored as '?' so that a name can never carry a control into a listing.
void copyName(UserRecord record, ShortText<kNameCapacity>& name);

}  // namespace kiv
