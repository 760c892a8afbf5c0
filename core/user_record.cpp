#include "core/user_record.h"

namespace kiv {

namespace {

std::uint32_t read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t read16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

std::int32_t uploadKb(UserRecord record) {
  return static_cast<std::int32_t>(read32(record.bytes + kUploadKbOffset));
}

std::int32_t downloadKb(UserRecord record) {
  return static_cast<std::int32_t>(read32(record.bytes + kDownloadKbOffset));
}

std::uint16_t calls(UserRecord record) { return read16(record.bytes + kCallsOffset); }

std::uint16_t posts(UserRecord record) { return read16(record.bytes + kPostsOffset); }

void copyName(UserRecord record, ShortText<kNameCapacity>& name) {
  const unsigned length = record.bytes[kNameLengthOffset];
  const unsigned n = length < kNameCapacity ? length : kNameCapacity;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned char c = record.bytes[kNameOffset + i];
    name.chars[i] = c < 0x20 ? '?' : static_cast<char>(c);
  }
  name.length = static_cast<std::uint8_t>(n);
}

}  // namespace kiv
