/*
 * Turns a record's length-prefixed name into a ShortText.
 */
#include "core/user_record.h"

namespace kiv {

void copyName(UserRecord record, ShortText<kNameCapacity>& name) {
  const unsigned length = record.bytes[kNameLengthOffset];
  // The length byte can be up to 255: 200, say, is cut to 36.
  const unsigned n = length < kNameCapacity ? length : kNameCapacity;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned char c = record.bytes[kNameOffset + i];
    name.chars[i] = c < 0x20 ? '?' : static_cast<char>(c);
  }
  name.length = static_cast<std::uint8_t>(n);
}

}  // namespace kiv
