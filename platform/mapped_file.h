// Reading a file through a memory mapping, a window at a time, so that its
// bytes are seen where the system keeps them instead of being copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// Window offsets are multiples of this.
inline constexpr std::size_t kMapAlignment = 65536;

struct MappedWindow {
  const unsigned char* data = nullptr;  // none when not mapped
  std::size_t length = 0;
};

// Maps `length` bytes of the file from `offset` on, read only. A platform or file that cannot be
// mapped fails; the reader then falls back to reading blocks.
// REQUIRES: offset is a multiple of kMapAlignment; length > 0.
Status mapWindow(FileHandle file, std::uint64_t offset, std::size_t length, MappedWindow& window);
void unmapWindow(MappedWindow& window);

// Puts the file's read position at `offset`, where a reader that had read the
// bytes before it would stand, so that other programs see how far it got.
Status seekFile(FileHandle file, std::uint64_t offset);

// Calls visit(context). A file that shrinks under its mapping makes the
// system fault when the vanished bytes are touched; inside the visit that
// fault cuts the visit short and the call returns false. Nothing the visit
// touches outside a mapped window may be left half changed by such a cut.
bool visitMapped(void (*visit)(void* context), void* context);

}  // namespace kiv
