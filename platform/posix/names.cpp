// Names on a POSIX system: the system takes a path as it is, and a name
// differs from another by any byte; the board's DOS names still ignore case.
#include <cstring>

#include "platform/files.h"
#include "platform/letter_case.h"

namespace kiv {

bool systemPathName(std::string_view path, char* out, std::size_t capacity, std::size_t& length) {
  length = 0;
  if (path.size() > capacity) return false;
  if (!path.empty()) std::memcpy(out, path.data(), path.size());
  length = path.size();
  return true;
}

bool sameEntryName(std::string_view a, std::string_view b) { return sameIgnoringCase(a, b); }

bool namesFilePart(std::string_view) { return false; }

}  // namespace kiv
