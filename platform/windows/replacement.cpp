// Replacing a file on Windows. Rename: the new content goes to ".kivXXXXXX"
// beside the file, made with the old file's attributes (hidden, system,
// archive), is flushed to the disk, and takes the file's place (ReplaceFileW,
// which keeps the old file's attributes, or MoveFileExW when there is none).
// While another program (the board) holds the old file open so that it cannot
// be replaced, the replacement is tried again for about two seconds; then it
// fails, the old file kept and the temporary file removed. Copy: a file whose
// directory takes no new file is composed in a temporary file of the system's
// temporary directory and copied into the file. Stream: a device (NUL, CON,
// COM1, ...) or a pipe is written directly. Windows keeps no permission bits,
// owner or group to carry over, and no directory to sync.
#include "platform/replacement.h"

#include <cstdio>
#include <cstring>

#include "platform/break_signal.h"
#include "platform/internal/journal.h"
#include "platform/internal/replacement_system.h"
#include "platform/windows/system_error.h"

namespace kiv {

namespace {

constexpr ULONGLONG kReplaceRetryMs = 2000;
constexpr DWORD kReplaceRetryStepMs = 50;

// Working names: the system is single-threaded, and they are far too large
// for the stack.
WideName given;
WideName temporaryName;
WideName targetName;

// Refusals that last only while another program holds the file open.
bool refusedForNow(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// The longest name, in bytes, of a file that a Rename replaces.
constexpr std::size_t kLongestName = 255;

// Windows renames by full names: a Rename keeps its file's and its temporary
// file's from its beginning to its end.
struct RenameState {
  char target[kPathCapacity];
  char temporary[kPathCapacity];
};

RenameState& renameState(Replacement& r) { return stateOf<RenameState>(r); }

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

Status replaceRetrying(const RenameState& names) {
  // Absolute names: not every implementation of ReplaceFileW takes others.
  Status status = wideName(names.temporary, temporaryName, true);
  if (ok(status)) status = wideName(names.target, targetName, true);
  if (!ok(status)) return status;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const DWORD error = replaceOnce(temporaryName.chars, targetName.chars);
    if (error == ERROR_SUCCESS) return kSuccess;
    if (!refusedForNow(error) || GetTickCount64() - start >= kReplaceRetryMs)
      return statusOf(error);
    if (breakRaised()) return {Fault::Interrupted, ERROR_OPERATION_ABORTED};
    Sleep(kReplaceRetryStepMs);
  }
}

// Removes a file that is open, whatever its name.
void removeOpenFile(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The attributes of the old file that the new one takes over.
constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Six letters or digits, and a NUL, that differ between processes and
// between tries: a temporary file's name after ".kiv".
void fillSuffix(char* out) {
  static unsigned serial = 0;
  unsigned long long tag = (GetTickCount64() * 2654435761u) ^
                           (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                           ++serial;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; ++i, tag /= 36) out[i] = kLetters[tag % 36];
  out[6] = '\0';
}

// The part of `path` before its last name ("." when it has none), with the
// separator or the drive's colon that ends it.
std::size_t directoryLength(const char* path) {
  std::size_t base = std::strlen(path);
  while (base > 0 && !isPathSeparator(path[base - 1]) && path[base - 1] != ':') --base;
  return base;
}

// The directories whose leftovers this run has removed, each once.
constexpr int kMostCleanedDirectories = 64;
FileId cleaned[kMostCleanedDirectories];
int cleanedCount = 0;
WideName listedName;
WideName leftName;

// Removes the temporary files and journals of the run's own making in
// `directory` (its name, with its closing separator, or empty for the
// current one) that no live run holds: a run holds each open with no
// sharing but for reading and removal, so one that opens with no sharing at
// all was left by a run that a kill or a power cut ended. A journal puts its
// file back first. Only regular files with one name, named as the run's
// temporary files, are taken; nothing else is removed. Each directory once.
void removeLeftTemporaries(std::string_view directory) {
  char here[kPathCapacity];
  const std::size_t n = directory.empty() ? 1 : directory.size();
  if (n + 12 >= sizeof here) return;
  std::memcpy(here, directory.empty() ? "." : directory.data(), n);
  here[n] = '\0';
  FileId id;
  if (!ok(identityOfPath(here, id))) return;
  for (int i = 0; i < cleanedCount; ++i) {
    if (sameFile(cleaned[i], id)) return;
  }
  if (cleanedCount < kMostCleanedDirectories) cleaned[cleanedCount++] = id;
  std::memcpy(here + n, directory.empty() ? "\\.kiv*" : ".kiv*", directory.empty() ? 7 : 6);
  if (!ok(wideName(here, listedName, true))) return;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(listedName.chars, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    char name[kPathCapacity];
    const std::size_t length =
        narrowText(found.cFileName, std::wcslen(found.cFileName), name, sizeof name - 1);
    if (length == 0 || !namedAsTemporary(std::string_view(name, length)) ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    char path[kPathCapacity];
    const int written =
        std::snprintf(path, sizeof path, "%.*s%.*s", static_cast<int>(directory.size()),
                      directory.data(), static_cast<int>(length), name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof path ||
        !ok(wideName(path, leftName, true))) {
      continue;
    }
    const HANDLE left = CreateFileW(leftName.chars, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (left == INVALID_HANDLE_VALUE) continue;  // a live run's, or not to be opened
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(left, &info) && info.nNumberOfLinks == 1) {
      JournalFacts facts;
      if (readJournal(fileOf(left), facts)) {
        char file[kPathCapacity];
        const int named =
            std::snprintf(file, sizeof file, "%.*s%.*s", static_cast<int>(directory.size()),
                          directory.data(), static_cast<int>(facts.nameLength), facts.name);
        FileHandle target;
        if (named > 0 && static_cast<std::size_t>(named) < sizeof file &&
            ok(wideName(file, leftName, true))) {
          target = fileOf(CreateFileW(leftName.chars, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        FileId identity;
        if (isOpen(target) && ok(identityOf(target, identity)) && sameFile(identity, facts.file)) {
          (void)restoreJournal(fileOf(left), facts, target);
        }
        closeQuietly(target);
      }
      removeOpenFile(left);
    }
    CloseHandle(left);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

Status beginRenameAt(Replacement& r, const char* target, DWORD oldAttributes) {
  const std::size_t length = std::strlen(target);
  std::size_t base = length;
  while (base > 0 && !isPathSeparator(target[base - 1]) && target[base - 1] != ':') --base;
  if (length - base > kLongestName) return statusOf(ERROR_FILENAME_EXCED_RANGE);
  char directory[kPathCapacity];
  if (base == 0) {
    std::memcpy(directory, ".", 2);
  } else {
    std::memcpy(directory, target, base);
    directory[base] = '\0';
  }
  removeLeftTemporaries(std::string_view(target, base));
  Status status = wideName(directory, given);
  if (!ok(status)) return status;
  const HANDLE dir = CreateFileW(given.chars, 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return lastStatus();
  r.directory = fileOf(dir);
  RenameState& names = renameState(r);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[7];
    fillSuffix(suffix);
    // Beside the file: its directory part as written, up to the separator or
    // the drive's colon, so that "X.ANS" and "C:X.ANS" keep theirs too.
    const int n = std::snprintf(names.temporary, sizeof names.temporary, "%.*s.kiv%s",
                                static_cast<int>(base), target, suffix);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof names.temporary) {
      status = statusOf(ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    status = wideName(names.temporary, temporaryName);
    if (!ok(status)) break;
    const DWORD attributes =
        oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & kKept) != 0
            ? oldAttributes & kKept
            : FILE_ATTRIBUTE_NORMAL;
    const HANDLE h =
        CreateFileW(temporaryName.chars, GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::memcpy(names.target, target, length + 1);
      r.way = ReplacementWay::Rename;
      r.output = fileOf(h);
      r.ownsOutput = true;
      return kSuccess;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    status = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT
                 ? Status{Fault::NoTempFileHere, static_cast<int>(error)}
                 : statusOf(error);
    break;
  }
  if (ok(status)) status = statusOf(ERROR_FILE_EXISTS);
  closeQuietly(r.directory);
  r = Replacement{};
  return status;
}

// The file is opened for writing now, so that a file that cannot be written
// fails before anything is composed.
Status beginCopyAt(Replacement& r, const wchar_t* target) {
  const HANDLE file = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastStatus();
  wchar_t directory[MAX_PATH + 1];
  wchar_t scratch[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, directory);
  if (n == 0 || n > MAX_PATH || GetTempFileNameW(directory, L"kiv", 0, scratch) == 0) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return {Fault::NoScratchFile, static_cast<int>(error)};
  }
  const HANDLE h = CreateFileW(scratch, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(scratch);
    CloseHandle(file);
    return {Fault::NoScratchFile, static_cast<int>(error)};
  }
  r.way = ReplacementWay::Copy;
  r.output = fileOf(h);
  r.ownsOutput = true;
  r.target = fileOf(file);
  // What the new content overwrites is kept, so that a failed write can put it back.
  r.original = fileOf(CreateFileW(target, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  // Named without its closing separator, as any other directory is.
  CopyState& state = *new (r.state) CopyState;
  const DWORD named = n > 3 && directory[n - 1] == L'\\' ? n - 1 : n;
  state.length = narrowText(directory, named, state.directory, sizeof state.directory);
  return kSuccess;
}

// The attributes of the old file, as openTarget found them.
DWORD& oldAttributes(ReplacedTarget& target) {
  static_assert(sizeof(DWORD) <= sizeof target.system);
  return *std::launder(reinterpret_cast<DWORD*>(target.system));
}

}  // namespace

Status openTarget(const HeldPlace& place, ReplacedTarget& target) {
  const ResolvedEnd& end = resolvedEnd(place);
  if (end.kind == PathKind::Missing) {
    target.kind = TargetKind::Missing;
    return kSuccess;
  }
  if (end.kind == PathKind::Other) {
    // A device, or a pipe: written as it is.
    const Status status = createOrTruncate(end.target, target.file);
    if (!ok(status)) return status;
    target.kind = TargetKind::Other;
    return kSuccess;
  }
  // A file that may not be written is not replaced either.
  const Status status = wideName(end.target, targetName, true);
  if (!ok(status)) return status;
  const DWORD attributes = GetFileAttributesW(targetName.chars);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return statusOf(ERROR_ACCESS_DENIED);
  }
  target.kind = TargetKind::Regular;
  target.renamable = true;
  *new (target.system) DWORD = attributes;
  return kSuccess;
}

Status beginRename(Replacement& r, const HeldPlace& place, const ReplacedTarget* old) {
  const char* target = resolvedEnd(place).target;
  if (old != nullptr) {
    return beginRenameAt(r, target, oldAttributes(const_cast<ReplacedTarget&>(*old)));
  }
  const Status status = beginRenameAt(r, target, INVALID_FILE_ATTRIBUTES);
  return status.fault == Fault::NoTempFileHere ? statusOf(static_cast<DWORD>(status.native))
                                               : status;
}

Status beginCopy(Replacement& r, const HeldPlace& place, ReplacedTarget& target) {
  closeQuietly(target.file);
  const char* path = resolvedEnd(place).target;
  Status status = wideName(path, targetName, true);
  if (!ok(status)) return status;
  status = beginCopyAt(r, targetName.chars);
  if (!ok(status)) return status;
  CopyState& state = copyState(r);
  std::memcpy(state.name, path, std::strlen(path) + 1);
  removeLeftTemporaries(std::string_view(path, directoryLength(path)));
  return status;
}

namespace {

// The file at `target`, a regular file on a disk, open for reading; kNoFile
// for anything else.
FileHandle openToRead(const char* target) {
  if (!ok(wideName(target, targetName, true))) return kNoFile;
  const HANDLE h = CreateFileW(targetName.chars, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    return kNoFile;
  }
  return fileOf(h);
}

}  // namespace

FileHandle openToCompare(const HeldPlace& place, std::uint64_t& length) {
  const ResolvedEnd& end = resolvedEnd(place);
  if (!ok(place.walked) || end.kind != PathKind::Regular) return kNoFile;
  FileHandle file = openToRead(end.target);
  if (isOpen(file) && !ok(fileLength(file, length))) {
    closeQuietly(file);
    return kNoFile;
  }
  return file;
}

// No room is set aside: what the new content overwrites is put back instead.
Status reserveSpace(FileHandle, std::uint64_t) { return kSuccess; }

// Windows has no call that starts the writing and returns: the commit flushes.
void startWriting(FileHandle) {}

Status syncData(FileHandle file) {
  return FlushFileBuffers(handleOf(file)) ? kSuccess : lastStatus();
}

Status renameOver(Replacement& r) {
  const Status closed = closeChecked(r.output);
  return ok(closed) ? replaceRetrying(renameState(r)) : closed;
}

FileHandle openReplaced(Replacement& r) { return openToRead(renameState(r).target); }

void removeTemporary(Replacement& r) {
  if (isOpen(r.output)) removeOpenFile(handleOf(r.output));
  closeQuietly(r.output);
  if (ok(wideName(renameState(r).temporary, temporaryName))) DeleteFileW(temporaryName.chars);
}

// Windows keeps no directory to sync.
Status syncEntries(FileHandle) { return kSuccess; }

namespace {

// The journal's full name: beside the file, its own name.
bool journalName(const CopyState& state, char (&path)[kPathCapacity]) {
  const std::size_t base = directoryLength(state.name);
  const int n =
      std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(base), state.name, state.journal);
  return n > 0 && static_cast<std::size_t>(n) < sizeof path;
}

}  // namespace

void restoreLeftWrites(const HeldPlace& place) {
  if (!ok(place.walked)) return;
  const char* target = resolvedEnd(place).target;
  removeLeftTemporaries(std::string_view(target, directoryLength(target)));
}

// The journal is held open with no sharing but for reading and removal,
// which keeps other runs from taking it for a leftover; Windows keeps no
// directory to sync.
Status keepJournal(Replacement& r) {
  CopyState& state = copyState(r);
  if (!isOpen(r.original)) return kSuccess;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::memcpy(state.journal, ".kiv", 4);
    fillSuffix(state.journal + 4);
    char path[kPathCapacity];
    if (!journalName(state, path)) return kSuccess;
    Status status = wideName(path, temporaryName, true);
    if (!ok(status)) return kSuccess;
    const HANDLE h = CreateFileW(temporaryName.chars, GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      // A directory that takes no new file keeps no journal.
      return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? kSuccess
                                                                          : statusOf(error);
    }
    state.journalFile = fileOf(h);
    const char* name = state.name + directoryLength(state.name);
    status = writeJournal(state.journalFile, r.original, name);
    if (ok(status)) status = syncData(state.journalFile);
    if (!ok(status)) dropJournal(r);
    return status;
  }
  return kSuccess;
}

void dropJournal(Replacement& r) {
  CopyState& state = copyState(r);
  if (!isOpen(state.journalFile)) return;
  removeOpenFile(handleOf(state.journalFile));
  closeQuietly(state.journalFile);
}

}  // namespace kiv
