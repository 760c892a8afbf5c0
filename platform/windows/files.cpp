#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/break_signal.h"
#include "platform/internal/file_transfer.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

constexpr Status kTooLong = {Fault::NameTooLong, ERROR_FILENAME_EXCED_RANGE};
constexpr Status kNotOpen = {Fault::BadHandle, ERROR_INVALID_HANDLE};

// Working names: the system is single-threaded, and they are far too large
// for the stack.
WideName firstName;
// A second buffer is needed because resolveTarget receives the final path here while firstName
// still holds the name it opened.
WideName secondName;

// A blocked call that the operator's break cancelled fails as interrupted;
// one cancelled for any other reason is made again.
bool retryCancelled(DWORD error) { return error == ERROR_OPERATION_ABORTED && !breakRaised(); }

// Callers ask retryCancelled first, so a cancelled call that gets this far is one the break ended.
Status interruptedOr(DWORD error) {
  if (error == ERROR_OPERATION_ABORTED) return {Fault::Interrupted, static_cast<int>(error)};
  return statusOf(error);
}

// An access of 0 opens a file just to ask about it, without the right to read or write. On failure
// file is kNoFile, and name is left filled for callers that need the wide form after a success.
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
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // Halves 1 and 2 give 0x100000002.
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.known = true;
  return id;
}

}  // namespace

// Names ignore case on Windows: the system itself finds the file whatever the
// case of its name.
Status openFixedFile(std::string_view path, FileHandle& file) {
  return openName(path, firstName, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, file);
}

Status openFixedRegularFile(std::string_view path, FileHandle& file, FileVersion* seen) {
  const Status status = openFixedFile(path, file);
  if (!ok(status)) return status;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handleOf(file), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    (void)closeFile(file);
    file = kNoFile;
    return {Fault::NotRegular, 0};
  }
  if (seen != nullptr) {
    const Status told = versionOf(file, *seen);
    if (!ok(told)) {
      (void)closeFile(file);
      file = kNoFile;
      return told;
    }
  }
  return kSuccess;
}

Status identityOfFixedFile(std::string_view path, FileId& id) { return identityOfPath(path, id); }

Status listDirectory(std::string_view directory, EntryVisitor visit, void* context) {
  if (directory.size() + 2 >= kPathCapacity) return kTooLong;
  char pattern[kPathCapacity];
  std::memcpy(pattern, directory.data(), directory.size());
  std::memcpy(pattern + directory.size(), "\\*", 3);
  const Status status = wideName(std::string_view(pattern, directory.size() + 2), firstName);
  if (!ok(status)) return status;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(firstName.chars, &entry);
  if (find == INVALID_HANDLE_VALUE) return lastStatus();
  do {
    char name[MAX_PATH * 3];
    const std::size_t n = narrowText(entry.cFileName, wcslen(entry.cFileName), name, sizeof name);
    const std::string_view shown(name, n);
    // A reparse point (a link, a junction) leads elsewhere.
    const EntryKind kind =
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::Link
        : (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::Other
                                                                     : EntryKind::Regular;
    if (n > 0 && shown != "." && shown != "..") visit(context, shown, kind);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return kSuccess;
}

// Since names ignore case, no fixed file's name is ever ambiguous here.
std::size_t listCaseMatches(std::string_view, char*, std::size_t) { return 0; }

// A path that is too long, missing or cannot be queried counts as no directory.
bool namesDirectory(std::string_view path) {
  if (path.size() >= kPathCapacity || !ok(wideName(path, firstName))) return false;
  const DWORD attributes = GetFileAttributesW(firstName.chars);
  // INVALID_FILE_ATTRIBUTES has the directory bit set too, so it must be ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Status readUpTo(FileHandle file, void* buffer, std::size_t n, std::size_t& got,
                const std::uint64_t* at, bool regular) {
  got = 0;
  if (!isOpen(file)) return kNotOpen;
  auto* p = static_cast<unsigned char*>(buffer);
  while (got < n) {
    const std::size_t want = n - got < (1u << 30) ? n - got : (1u << 30);
    OVERLAPPED position = {};
    if (at != nullptr) {
      position.Offset = static_cast<DWORD>(*at + got);
      position.OffsetHigh = static_cast<DWORD>((*at + got) >> 32);
    }
    DWORD r = 0;
    if (!ReadFile(handleOf(file), p + got, static_cast<DWORD>(want), &r,
                  at != nullptr ? &position : nullptr)) {
      const DWORD error = GetLastError();
      // The writing end of a pipe was closed: the end of the data.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      if (retryCancelled(error)) continue;
      return interruptedOr(error);
    }
    if (r == 0) break;
    got += r;
    if (regular && r < want) break;
  }
  return kSuccess;
}

// Success means that the system took the full n bytes. A failure does not tell how many went out
// before it.
Status writeFrom(FileHandle file, const void* data, std::size_t n, const std::uint64_t* at) {
  if (!isOpen(file)) return kNotOpen;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t done = 0;
  while (n > 0) {
    const std::size_t want = n < (1u << 30) ? n : (1u << 30);
    // At an offset, the offset travels with the call.
    OVERLAPPED where = {};
    if (at != nullptr) {
      where.Offset = static_cast<DWORD>(*at + done);
      where.OffsetHigh = static_cast<DWORD>((*at + done) >> 32);
    }
    DWORD w = 0;
    if (!WriteFile(handleOf(file), p, static_cast<DWORD>(want), &w,
                   at == nullptr ? nullptr : &where)) {
      const DWORD error = GetLastError();
      if (retryCancelled(error)) continue;
      return interruptedOr(error);
    }
    // A call may take fewer bytes than asked, so the next one starts right after those taken.
    p += w;
    done += w;
    n -= w;
  }
  return kSuccess;
}

// The handle comes by value: the caller's copy keeps its old value and must be reset if it could
// be used again.
Status closeFile(FileHandle file) {
  if (!isOpen(file)) return kNotOpen;
  return CloseHandle(handleOf(file)) ? kSuccess : lastStatus();
}

// SetEndOfFile cuts or extends the file where its position stands.
Status setFileLength(FileHandle file, std::uint64_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  // The handle's position is left at the new length, so a later read or write without an offset
  // starts there.
  if (!SetFilePointerEx(handleOf(file), at, nullptr, FILE_BEGIN) || !SetEndOfFile(handleOf(file))) {
    return lastStatus();
  }
  return kSuccess;
}

Status fileLength(FileHandle file, std::uint64_t& length) {
  length = 0;
  if (!isOpen(file)) return kNotOpen;
  // A pipe or a device has no length, as on other systems.
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) return kSuccess;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(file), &size)) return lastStatus();
  // The signed size is checked before the cast, which would turn a negative one into a huge
  // length.
  length = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  return kSuccess;
}

// The id is cleared first, so a failure leaves no earlier file's identity in it.
Status identityOf(FileHandle file, FileId& id) {
  id = FileId{};
  if (!isOpen(file)) return kNotOpen;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handleOf(file), &info)) return lastStatus();
  id = idOf(info);
  return kSuccess;
}

// Two queries are needed because the change time comes only with FILE_BASIC_INFO. The version is
// filled after both succeed, so a failure leaves it in its default state.
Status versionOf(FileHandle file, FileVersion& version) {
  version = FileVersion{};
  if (!isOpen(file)) return kNotOpen;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(handleOf(file), &info) ||
      !GetFileInformationByHandleEx(handleOf(file), FileBasicInfo, &basic, sizeof basic)) {
    return lastStatus();
  }
  version.id = idOf(info);
  version.length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  version.modified = basic.LastWriteTime.QuadPart;
  version.changed = basic.ChangeTime.QuadPart;
  return kSuccess;
}

// The system follows links when it opens the file.
Status identityOfPath(std::string_view path, FileId& id) {
  id = FileId{};
  FileHandle file;
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory, which findPlace relies on.
  const Status status =
      openName(path, secondName, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, file);
  if (!ok(status)) return status;
  const Status known = identityOf(file, id);
  (void)closeFile(file);
  return known;
}

// Sequential reading is asked for when the file is opened.
void adviseSequential(FileHandle) {}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

char preferredSeparator() { return '\\'; }

FileHandle standardOutput() { return fileOf(GetStdHandle(STD_OUTPUT_HANDLE)); }

FileId standardOutputFile() {
  static FileId output;
  static bool asked = false;
  if (!asked) (void)identityOf(standardOutput(), output);
  asked = true;
  return output;
}

Status notOpen() { return kNotOpen; }

// A bulletin that is a link is replaced where the link finally leads.
Status resolveTarget(std::string_view path, char* target, std::size_t targetSize, PathKind& kind) {
  // A missing file is a success with kind Missing and the path copied as given, so that a caller
  // can go on to create it. The target is to be used only on success.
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
  // The handle is that of the file the link leads to, so the link itself must be asked about by
  // name. Ordinary files skip this and keep the path as written.
  if ((GetFileAttributesW(firstName.chars) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const DWORD n =
        GetFinalPathNameByHandleW(h, secondName.chars, static_cast<DWORD>(kWideNameCapacity), 0);
    // When the buffer is too small, the call returns the size it needs instead of 0, hence the
    // upper bound. One byte of target is held back for the terminating zero.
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

// The directory is the path's part before its last separator ("." when it
// has none; a root, or a drive's root, keeps its separator), as the system
// resolves it.
Status findPlace(std::string_view path, bool followLast, PathPlace& place) {
  place = PathPlace{};
  char target[kPathCapacity];
  PathKind kind = PathKind::Missing;
  std::string_view named = path;
  if (followLast) {
    const Status status = resolveTarget(path, target, sizeof target, kind);
    if (!ok(status)) return status;
    named = target;
  }
  std::size_t end = named.size();
  while (end > 0 && !isPathSeparator(named[end - 1])) --end;
  std::string_view directory = ".";
  if (end > 0) {
    const bool root = end == 1 || named[end - 2] == ':';
    directory = named.substr(0, root ? end : end - 1);
  }
  const std::string_view name = named.substr(end);
  if (name.size() > sizeof place.name) return kTooLong;
  const Status status = identityOfPath(directory, place.directory);
  if (!ok(status)) return status;
  place.nameLength = name.size();
  std::memcpy(place.name, name.data(), name.size());
  if (followLast) {
    place.kind = kind;
    if (kind != PathKind::Missing) (void)identityOfPath(named, place.file);
  }
  return kSuccess;
}

// The target is resolved from the path as given, which the system itself
// takes as it will; the places from the name as the system will resolve it
// (without trailing dots and spaces, its short names made long), so that
// their names compare with the board's.
void holdPlace(std::string_view path, HeldPlace& place) {
  place.held = false;
  place.ownKnown = false;
  ResolvedEnd& end = *new (place.system) ResolvedEnd;
  place.walked = resolveTarget(path, end.target, sizeof end.target, end.kind);
  static char resolved[kPathCapacity];
  std::size_t length = 0;
  const std::string_view named = systemPathName(path, resolved, sizeof resolved, length)
                                     ? std::string_view(resolved, length)
                                     : path;
  place.ownKnown = ok(findPlace(named, false, place.own));
  if (!ok(place.walked)) return;
  place.walked = findPlace(named, true, place.target);
}

// Windows' files keep no owner that a refusal would name.
std::size_t foreignOwner(std::string_view, Status, char*, std::size_t) { return 0; }

// Windows holds nothing open of a place.
void releasePlace(HeldPlace& place) { place.held = false; }

// Its names ignore case by themselves.
bool matchCaseAtPlace(const HeldPlace&, char*, std::size_t, std::size_t& ambiguousLength,
                      Status& status) {
  ambiguousLength = 0;
  status = Status{};
  return true;
}

Status linkReplacing(std::string_view path, std::string_view name) {
  Status status = wideName(path, firstName);
  if (ok(status)) status = wideName(name, secondName);
  if (!ok(status)) return status;
  if (!DeleteFileW(secondName.chars) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return lastStatus();
  }
  return CreateHardLinkW(secondName.chars, firstName.chars, nullptr) ? kSuccess : lastStatus();
}

// Written in place: a device (NUL, CON, COM1, ...) or a file whose directory
// takes no new file. A file keeps its attributes.
Status createOrTruncate(std::string_view path, FileHandle& file) {
  // OPEN_ALWAYS keeps an existing file's attributes, where CREATE_ALWAYS would set new ones, but
  // it does not empty the file.
  const Status status =
      openName(path, firstName, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, file);
  if (!ok(status)) return status;
  // A newly opened file stands at position 0, so this cuts it to nothing. Devices and pipes have
  // no end to set.
  if (GetFileType(handleOf(file)) == FILE_TYPE_DISK && !SetEndOfFile(handleOf(file))) {
    // The error is taken before closeFile, whose own system call could replace it.
    const Status failed = lastStatus();
    (void)closeFile(file);
    file = kNoFile;
    return failed;
  }
  return kSuccess;
}

}  // namespace kiv
