// A path that one of the board's files holds (KIV.CFG's data path, a job's
// bulletin), taken into the system's own form of paths.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/short_text.h"
#include "platform/files.h"

namespace kiv {

// False when the path does not fit whole; `path` then holds what fitted.
inline bool assignBoardPath(LongText& path, std::string_view board) {
  std::size_t length = 0;
  const bool fits = pathFromBoard(board, path.chars, kLongTextCapacity, length);
  path.length = static_cast<std::uint8_t>(length);
  return fits;
}

}  // namespace kiv
