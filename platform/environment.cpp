#include <cstdlib>

#include "platform/process.h"

namespace kiv {

// The C library's view serves on every system: the run reads only settings
// whose values are plain ASCII.
std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace kiv
