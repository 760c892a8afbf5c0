#include "platform/files.h"

#include <cstdio>
#include <cstring>

#include "platform/break_signal.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

constexpr Status kTooLong = {Fault::NameTooLong, ERROR_FILENAME_EXCED_RANGE};
constexpr Status kNotOpen = {Fault::BadHandle, ERROR_INVALID_HANDLE};

// The board goes on reading, writing and even renaming its files while a run
// reads them.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long a replacement that the system refuses (the board holds the bulletin
// open) is tried again, and how often.
constexpr ULONGLONG kReplaceRetryMs = 2000;
constexpr DWORD kReplaceRetryStepMs = 50;

// Working names: the system is single-threaded, and they are far too large
// for the stack.
WideName firstName;
WideName secondName;

// A blocked call that the operator's break cancelled fails as interrupted;
// one cancelled for any other reason is made again.
bool retryCancelled(DWORD error) { return error == ERROR_OPERATION_ABORTED && !breakRaised(); }

Status interruptedOr(DWORD error) {
  if (error == ERROR_OPERATION_ABORTED) return {Fault::Interrupted, static_cast<int>(error)};
  return statusOf(error);
}

Status openName(std::string_view path, WideName& name, DWORD access, DWORD disposition, DWORD flags,
                FileHandle& file) {
  file = kNoFile;
  if (path.size() >= kPathCapacity) return kTooLong;
  const Status status = wideName(path, name);
  if (!ok(status)) return status;
  for (;;) {
    const HANDLE h =
        CreateFileW(name.chars, access, kShareAll, nullptr, disposition, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file = fileOf(h);
      return kSuccess;
    }
    const DWORD error = GetLastError();
    if (!retryCancelled(error)) return interruptedOr(error);
  }
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileId id;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.known = true;
  return id;
}

bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::size_t directoryLength(const char* path) {
  std::size_t n = std::strlen(path);
  while (n > 0 && !isSeparator(path[n - 1])) --n;
  return n;
}

// Writes the temporary file's data through before it takes the bulletin's
// place, so that a crash leaves the old bulletin or the whole new one.
Status flushByName(WideName& name) {
  const HANDLE h = CreateFileW(name.chars, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastStatus();
  const Status status = FlushFileBuffers(h) ? kSuccess : lastStatus();
  CloseHandle(h);
  return status;
}

// Refusals that last only while another program holds the file open.
bool refusedForNow(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Whether the old file may be removed now. The replacement needs that, and
// asking first keeps a refused replacement from leaving files behind.
DWORD mayRemove(const wchar_t* name) {
  const HANDLE h = CreateFileW(name, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return ERROR_SUCCESS;
}

// One attempt: the new file takes the old one's place, keeping its attributes.
DWORD replaceOnce(const wchar_t* from, const wchar_t* to) {
  if (GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) {
    const DWORD refused = mayRemove(to);
    if (refused != ERROR_SUCCESS && refused != ERROR_FILE_NOT_FOUND) return refused;
    // The replacement keeps these of the old file's attributes; not every
    // implementation of the call carries them over itself.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD old = GetFileAttributesW(to);
    if (old != INVALID_FILE_ATTRIBUTES && (old & kKept) != 0) {
      SetFileAttributesW(from, old & kKept);
    }
    if (ReplaceFileW(to, from, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    // The old file vanished meanwhile, or the system removed it and then could
    // not move the new one in: the name is free, and the new file takes it.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return error;
  }
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

}  // namespace

bool sameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// Names ignore case on Windows: the system itself finds the file whatever the
// case of its name.
Status openFixedFile(std::string_view path, FileHandle& file) {
  return openName(path, firstName, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, file);
}

Status identityOfFixedFile(std::string_view path, FileId& id) { return identityOfPath(path, id); }

// Since names ignore case, no fixed file's name is ever ambiguous here.
std::size_t listCaseMatches(std::string_view, char*, std::size_t) { return 0; }

bool namesDirectory(std::string_view path) {
  if (path.size() >= kPathCapacity || !ok(wideName(path, firstName))) return false;
  const DWORD attributes = GetFileAttributesW(firstName.chars);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Status readSome(FileHandle file, void* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  if (!isOpen(file)) return kNotOpen;
  auto* p = static_cast<unsigned char*>(buffer);
  while (got < n) {
    const std::size_t want = n - got < (1u << 30) ? n - got : (1u << 30);
    DWORD r = 0;
    if (!ReadFile(handleOf(file), p + got, static_cast<DWORD>(want), &r, nullptr)) {
      const DWORD error = GetLastError();
      // The writing end of a pipe was closed: the end of the data.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      if (retryCancelled(error)) continue;
      return interruptedOr(error);
    }
    if (r == 0) break;
    got += r;
  }
  return kSuccess;
}

Status writeAll(FileHandle file, const void* data, std::size_t n) {
  if (!isOpen(file)) return kNotOpen;
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const std::size_t want = n < (1u << 30) ? n : (1u << 30);
    DWORD w = 0;
    if (!WriteFile(handleOf(file), p, static_cast<DWORD>(want), &w, nullptr)) {
      const DWORD error = GetLastError();
      if (retryCancelled(error)) continue;
      return interruptedOr(error);
    }
    p += w;
    n -= w;
  }
  return kSuccess;
}

Status closeFile(FileHandle file) {
  if (!isOpen(file)) return kNotOpen;
  return CloseHandle(handleOf(file)) ? kSuccess : lastStatus();
}

Status fileLength(FileHandle file, std::uint64_t& length) {
  length = 0;
  if (!isOpen(file)) return kNotOpen;
  // A pipe or a device has no length, as on other systems.
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) return kSuccess;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(file), &size)) return lastStatus();
  length = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  return kSuccess;
}

Status identityOf(FileHandle file, FileId& id) {
  id = FileId{};
  if (!isOpen(file)) return kNotOpen;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handleOf(file), &info)) return lastStatus();
  id = idOf(info);
  return kSuccess;
}

// The system follows links when it opens the file.
Status identityOfPath(std::string_view path, FileId& id) {
  id = FileId{};
  FileHandle file;
  const Status status =
      openName(path, secondName, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, file);
  if (!ok(status)) return status;
  const Status known = identityOf(file, id);
  (void)closeFile(file);
  return known;
}

// Sequential reading is asked for when the file is opened.
void adviseSequential(FileHandle) {}

FileHandle standardOutput() { return fileOf(GetStdHandle(STD_OUTPUT_HANDLE)); }

Status notOpen() { return kNotOpen; }

// A bulletin that is a link is replaced where the link finally leads.
Status resolveTarget(std::string_view path, char* target, std::size_t targetSize, PathKind& kind) {
  kind = PathKind::Missing;
  if (path.size() >= targetSize) return kTooLong;
  std::memcpy(target, path.data(), path.size());
  target[path.size()] = '\0';
  FileHandle file;
  const Status status =
      openName(path, firstName, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, file);
  if (status.fault == Fault::NotFound) return kSuccess;
  if (!ok(status)) return status;
  const HANDLE h = handleOf(file);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = PathKind::Other;
    (void)closeFile(file);
    return kSuccess;
  }
  kind = PathKind::Regular;
  Status result = kSuccess;
  if ((GetFileAttributesW(firstName.chars) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const DWORD n =
        GetFinalPathNameByHandleW(h, secondName.chars, static_cast<DWORD>(kWideNameCapacity), 0);
    const std::size_t length = n > 0 && n < kWideNameCapacity
                                   ? narrowText(secondName.chars, n, target, targetSize - 1)
                                   : 0;
    if (length == 0) {
      result = n == 0 ? lastStatus() : kTooLong;
    } else {
      target[length] = '\0';
    }
  }
  (void)closeFile(file);
  return result;
}

// Windows keeps no permission bits; the replacement takes over the old file's
// attributes instead.
Status createSibling(const char* target, PathKind, char* tempPath, std::size_t tempSize,
                     FileHandle& file) {
  file = kNoFile;
  const std::size_t dirLength = directoryLength(target);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long tag = (GetTickCount64() * 2654435761u) ^
                                   (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                                   ++counter;
    char suffix[7];
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long rest = tag;
    for (char& c : suffix) {
      c = kLetters[rest % 36];
      rest /= 36;
    }
    suffix[6] = '\0';
    const int n = std::snprintf(tempPath, tempSize, "%.*s.%s.%s", static_cast<int>(dirLength),
                                target, target + dirLength, suffix);
    if (n < 0 || static_cast<std::size_t>(n) >= tempSize) return kTooLong;
    const Status status =
        openName(tempPath, firstName, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, file);
    if (ok(status)) return kSuccess;
    const DWORD error = static_cast<DWORD>(status.native);
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
      return {Fault::NoTempFileHere, status.native};
    }
    return status;
  }
  return statusOf(ERROR_FILE_EXISTS);
}

// Written in place: a device (NUL, CON, COM1, ...) or a file whose directory
// takes no new file. A file keeps its attributes.
Status createOrTruncate(std::string_view path, FileHandle& file) {
  const Status status =
      openName(path, firstName, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, file);
  if (!ok(status)) return status;
  if (GetFileType(handleOf(file)) == FILE_TYPE_DISK && !SetEndOfFile(handleOf(file))) {
    const Status failed = lastStatus();
    (void)closeFile(file);
    file = kNoFile;
    return failed;
  }
  return kSuccess;
}

Status renameFile(const char* from, const char* to) {
  Status status = wideName(from, firstName, true);
  if (ok(status)) status = wideName(to, secondName, true);
  if (!ok(status)) return status;
  status = flushByName(firstName);
  if (!ok(status)) return status;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const DWORD error = replaceOnce(firstName.chars, secondName.chars);
    if (error == ERROR_SUCCESS) return kSuccess;
    if (!refusedForNow(error) || GetTickCount64() - start >= kReplaceRetryMs) {
      return statusOf(error);
    }
    if (breakRaised()) return {Fault::Interrupted, ERROR_OPERATION_ABORTED};
    Sleep(kReplaceRetryStepMs);
  }
}

Status removeFile(const char* path) {
  const Status status = wideName(path, firstName);
  if (!ok(status)) return status;
  return DeleteFileW(firstName.chars) ? kSuccess : lastStatus();
}

}  // namespace kiv
