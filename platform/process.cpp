/*
 * Sends text to standard output through writeAll, passing its status back unchanged.
 */
#include "platform/process.h"

#include "platform/files.h"

namespace kiv {

Status writeStandardOutput(std::string_view text) {
  return writeAll(standardOutput(), text.data(), text.size());
}

}  // namespace kiv
