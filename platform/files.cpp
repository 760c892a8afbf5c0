/*
 * Sends every read through readUpTo and every write through writeFrom, where a null offset means
 * the file's own position and a pointer means the given place.
 */
#include "platform/files.h"

#include "platform/internal/file_transfer.h"

namespace kiv {

// An unknown id matches nothing, not even itself, so two failed lookups never pass for one file.
bool sameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// Versions with an unknown id count as different, even when length and times agree.
bool sameVersion(const FileVersion& a, const FileVersion& b) {
  return sameFile(a.id, b.id) && a.length == b.length && a.modified == b.modified &&
         a.changed == b.changed;
}

Status readSome(FileHandle file, void* buffer, std::size_t n, std::size_t& got) {
  return readUpTo(file, buffer, n, got, nullptr);
}

Status readRegular(FileHandle file, void* buffer, std::size_t n, std::size_t& got) {
  return readUpTo(file, buffer, n, got, nullptr, true);
}

Status readAt(FileHandle file, std::uint64_t offset, void* buffer, std::size_t n,
              std::size_t& got) {
  return readUpTo(file, buffer, n, got, &offset);
}

Status writeAll(FileHandle file, const void* data, std::size_t n) {
  return writeFrom(file, data, n, nullptr);
}

Status writeAt(FileHandle file, std::uint64_t offset, const void* data, std::size_t n) {
  return writeFrom(file, data, n, &offset);
}

}  // namespace kiv
