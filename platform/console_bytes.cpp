/*
 * Looks up one byte in the UTF-8 or ASCII table, copies its translation out and returns the
 * length.
 */
#include "platform/internal/console_bytes.h"

#include <cstring>

#include "platform/console.h"

namespace kiv {

std::size_t translateConsoleByte(unsigned char byte, bool utf8, unsigned char* out) {
  const Translation& t = utf8 ? kConsoleUtf8[byte] : kConsoleAscii[byte];
  std::memcpy(out, t.bytes, t.length);
  return t.length;
}

}  // namespace kiv
