/*
 * Copies what is left of one open file to another until a read yields nothing, and closes handles
 * with the result reported.
 */
#include "platform/internal/file_copy.h"

#include <cstddef>

namespace kiv {

Status copyRest(FileHandle from, FileHandle to) {
  // Static, so calls share this block and must not overlap.
  static unsigned char block[65536];
  for (;;) {
    std::size_t got = 0;
    const Status read = readSome(from, block, sizeof block, got);
    if (!ok(read)) return read;
    if (got == 0) return Status{};
    const Status written = writeAll(to, block, got);
    if (!ok(written)) return written;
  }
}

Status closeChecked(FileHandle& file) {
  const Status s = isOpen(file) ? closeFile(file) : Status{};
  // Reset even after a failed close, so a repeated call does nothing and succeeds.
  file = kNoFile;
  return s;
}

}  // namespace kiv
