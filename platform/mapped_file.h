// Reading a file through a memory mapping, a window at a time, so that its
// bytes are seen where the system keeps them instead of being copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/status.h"

namespace kiv {

// Window offsets and lengths are multiples of this, and so is a window's
// address: a file read back from disk is cached in chunks of 2 MiB, which the
// system then maps with one page fault each instead of hundreds.
inline constexpr std::size_t kMapAlignment = 2 * 1024 * 1024;

struct MappedWindow {
  const unsigned char* data = nullptr;  // none when not mapped
  std::size_t length = 0;
};

// Maps `length` bytes of the file from `offset` on, read only; the window may
// reach past the end of the file, whose bytes must then never be touched. A
// platform or file that cannot be mapped fails; the reader then falls back to
// reading blocks.
// REQUIRES: offset and length are multiples of kMapAlignment; length > 0.
Status mapWindow(FileHandle file, std::uint64_t offset, std::size_t length, MappedWindow& window);
// Gives back the memory that holds `length` bytes of the window from `from`
// on, which the reader has passed; touched again, they are mapped anew.
// REQUIRES: from and length are multiples of kMapAlignment, within the window.
void releaseWindowPart(const MappedWindow& window, std::size_t from, std::size_t length);
void unmapWindow(MappedWindow& window);
// Lets go of a window that is read no more. On a 64-bit system it stays
// mapped until the process ends: unmapping a window whose pages were read
// costs the system a teardown of its page tables on every core that read
// them, longer than the reading for a large file (8 ms for 1.5 GB), where the
// end of the process drops them for nothing; the pages are the system's
// cache, not the process's memory. Elsewhere it is unmapped.
void leaveWindow(MappedWindow& window);

// Puts the file's read position at `offset`, where a reader that had read the
// bytes before it would stand, so that other programs see how far it got.
Status seekFile(FileHandle file, std::uint64_t offset);

// Calls visit(context). A file that shrinks under its mapping makes the
// system fault when the vanished bytes are touched; inside the visit that
// fault cuts the visit short and the call returns false. Nothing the visit
// touches outside a mapped window may be left half changed by such a cut.
// Each thread has visits of its own.
bool visitMapped(void (*visit)(void* context), void* context);

}  // namespace kiv
