// The file system, as the rest of the system sees it. Every call reports an
// operating-system error code (0 for success) and never prints or prompts.
// A call that blocks (a FIFO, a pipe nobody reads) and is interrupted by the
// operator's break fails with EINTR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv {

inline constexpr int kNoFile = -1;

// Device and inode: two names denote the same file when both are equal.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
};

bool sameFile(const FileId& a, const FileId& b);

// The system's fixed files (KIV.CFG, USERS.DAT, the templates) have DOS names,
// which ignore case. When `path` names nothing, the one entry of its directory
// whose name matches its last component with the letters A to Z taken
// case-insensitively is used; with none, or more than one, the error stays.
// REQUIRES: path holds no NUL byte.
int openFixedFile(std::string_view path, int& fd);
int identityOfFixedFile(std::string_view path, FileId& id);
// Reads up to n bytes; fewer only at the end of the file.
int readSome(int fd, void* buffer, std::size_t n, std::size_t& got);
int writeAll(int fd, const void* data, std::size_t n);
int closeFile(int fd);
int fileLength(int fd, std::uint64_t& length);
int identityOf(int fd, FileId& id);
// Follows symbolic links; a missing file gives an unknown id and error ENOENT.
int identityOfPath(std::string_view path, FileId& id);
// Tells the kernel that the file will be read once from front to back.
void adviseSequential(int fd);

// How a bulletin path is to be written.
enum class PathKind { Missing, Regular, Other };

// Follows symbolic links to the file a path finally names, which may not exist
// yet. `target` receives that file's path (NUL-terminated).
// REQUIRES: targetSize > 0.
int resolveTarget(std::string_view path, char* target, std::size_t targetSize, PathKind& kind);

// Creates a new, empty, uniquely named file beside `target` with the permission
// bits of the file it will replace, or 0666 less the umask when there is none.
int createSibling(const char* target, PathKind kind, char* tempPath, std::size_t tempSize, int& fd);
int createOrTruncate(std::string_view path, int& fd);
int renameFile(const char* from, const char* to);
int removeFile(const char* path);

// The operating system's text for an error code.
const char* describeError(int code);

}  // namespace kiv
