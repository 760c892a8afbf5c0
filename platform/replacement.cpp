#include "platform/replacement.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/internal/replacement_system.h"
#include "platform/mapped_file.h"

namespace kiv {

namespace {

// Copies `length` bytes of `from` at `fromOffset` to `to` at `toOffset`, or
// as many as `from` holds; `copied` counts those written.
Status copyRange(FileHandle from, std::uint64_t fromOffset, FileHandle to, std::uint64_t toOffset,
                 std::uint64_t length, std::uint64_t& copied) {
  copied = 0;
  Status status = seekFile(from, fromOffset);
  if (ok(status)) status = seekFile(to, toOffset);
  static unsigned char block[65536];
  while (ok(status) && copied < length) {
    const std::uint64_t left = length - copied;
    std::size_t got = 0;
    status = readSome(from, block,
                      left < sizeof block ? static_cast<std::size_t>(left) : sizeof block, got);
    if (!ok(status) || got == 0) break;
    status = writeAll(to, block, got);
    if (ok(status)) copied += got;
  }
  return status;
}

// The new content, from its start, becomes the whole of the file. Its room is
// set aside first, and what it will overwrite of the old content is kept in
// the scratch file after it, so that a write that fails all the same (a file
// system that cannot set room aside, or one that needs more to rewrite what
// it holds) puts the old content back.
Status copyInto(Replacement& r) {
  std::uint64_t fresh = 0;
  std::uint64_t old = 0;
  Status status = fileLength(r.output, fresh);
  if (ok(status)) status = fileLength(r.target, old);
  if (ok(status)) status = reserveSpace(r.target, fresh);
  const std::uint64_t overwritten = old < fresh ? old : fresh;
  std::uint64_t kept = 0;
  if (ok(status) && isOpen(r.original)) {
    status = copyRange(r.original, 0, r.output, fresh, overwritten, kept);
  }
  // What a kill or a power cut would cut short is undone by the next run.
  if (ok(status)) status = keepJournal(r);
  // Until here the file is untouched.
  if (!ok(status)) {
    dropJournal(r);
    return status;
  }
  std::uint64_t copied = 0;
  status = copyRange(r.output, 0, r.target, 0, fresh, copied);
  if (ok(status)) status = setFileLength(r.target, fresh);
  // The journal goes once the new content is on the disk.
  if (ok(status) && isOpen(copyState(r).journalFile)) status = syncData(r.target);
  if (ok(status)) {
    dropJournal(r);
    return status;
  }
  std::uint64_t back = 0;
  Status restored =
      isOpen(r.original) ? copyRange(r.output, fresh, r.target, 0, kept, back) : status;
  if (ok(restored)) restored = setFileLength(r.target, old);
  if (!ok(restored) || back < kept) {
    // The journal stays: the next run puts the old content back from it.
    status.fault = Fault::NotRestored;
    closeQuietly(copyState(r).journalFile);
    return status;
  }
  dropJournal(r);
  return status;
}

}  // namespace

Status closeChecked(FileHandle& file) {
  const Status s = isOpen(file) ? closeFile(file) : Status{};
  file = kNoFile;
  return s;
}

void closeQuietly(FileHandle& file) {
  if (isOpen(file)) (void)closeFile(file);
  file = kNoFile;
}

std::string_view scratchDirectory(const Replacement& r) {
  if (r.way != ReplacementWay::Copy) return {};
  const CopyState& state = copyState(r);
  return std::string_view(state.directory, state.length);
}

namespace {

// Whether the file holds the n bytes of `bytes` from `offset` on.
bool holdsAt(FileHandle file, std::uint64_t offset, const unsigned char* bytes, std::size_t n) {
  static unsigned char theirs[65536];
  for (std::size_t at = 0; at < n;) {
    const std::size_t piece = n - at < sizeof theirs ? n - at : sizeof theirs;
    std::size_t got = 0;
    if (!ok(readAt(file, offset + at, theirs, piece, got)) || got != piece ||
        std::memcmp(bytes + at, theirs, piece) != 0) {
      return false;
    }
    at += piece;
  }
  return true;
}

// Whether the file is `length` bytes long.
bool lengthIs(FileHandle file, std::uint64_t length) {
  std::uint64_t held = 0;
  return ok(fileLength(file, held)) && held == length;
}

// Whether the two files hold the same bytes.
bool sameContent(FileHandle a, FileHandle b) {
  std::uint64_t length = 0;
  if (!ok(fileLength(a, length)) || !lengthIs(b, length)) return false;
  static unsigned char ours[65536];
  for (std::uint64_t at = 0; at < length;) {
    const std::uint64_t left = length - at;
    const std::size_t n = left < sizeof ours ? static_cast<std::size_t>(left) : sizeof ours;
    std::size_t got = 0;
    if (!ok(readAt(a, at, ours, n, got)) || got != n || !holdsAt(b, at, ours, n)) return false;
    at += n;
  }
  return true;
}

}  // namespace

void resetReplacement(Replacement& r) {
  static_assert(std::is_standard_layout_v<Replacement> &&
                std::is_trivially_copyable_v<Replacement>);
  static const Replacement none{};
  std::memcpy(static_cast<void*>(&r), &none, offsetof(Replacement, state));
}

// The way is chosen here for every system, by what its openTarget tells of
// the place's end; the system's own steps then begin it.
Status beginReplacement(const HeldPlace& place, Replacement& r, ReplacementWays ways) {
  r = Replacement{};
  const bool renameOnly = ways == ReplacementWays::RenameOnly;
  if (!ok(place.walked)) return place.walked;
  ReplacedTarget target;
  const Status opened = openTarget(place, target);
  if (!ok(opened)) return opened;
  switch (target.kind) {
    case TargetKind::Missing:
      return beginRename(r, place, nullptr);
    case TargetKind::StandardOutput:
      // Standard output itself, at its own offset and with its own flags.
      closeQuietly(target.file);
      if (renameOnly) return Status{Fault::NotRegular, 0};
      r.way = ReplacementWay::Stream;
      r.output = standardOutput();
      return Status{};
    case TargetKind::Other:
      if (renameOnly) {
        closeQuietly(target.file);
        return Status{Fault::NotRegular, 0};
      }
      // It holds nothing to lose.
      r.way = ReplacementWay::Stream;
      r.output = target.file;
      r.ownsOutput = true;
      return Status{};
    case TargetKind::Regular:
      break;
  }
  if (target.renamable || renameOnly) {
    const Status status = beginRename(r, place, &target);
    if (status.fault != Fault::NoTempFileHere || renameOnly) {
      closeQuietly(target.file);
      return status;
    }
  }
  return beginCopy(r, place, target);
}

Status beginReplacement(std::string_view path, Replacement& r, ReplacementWays ways) {
  // Far too large for a small stack; one replacement begins at a time.
  static HeldPlace place;
  holdPlace(path, place);
  const Status status = beginReplacement(place, r, ways);
  releasePlace(place);
  return status;
}

bool holdsContent(const HeldPlace& place, const unsigned char* content, std::size_t length) {
  std::uint64_t held = 0;
  FileHandle file = openToCompare(place, held);
  if (!isOpen(file)) return false;
  const bool same = held == length && holdsAt(file, 0, content, length);
  closeQuietly(file);
  return same;
}

bool leaveUnchanged(Replacement& r) {
  if (r.compared || (r.way != ReplacementWay::Rename && r.way != ReplacementWay::Copy)) {
    return false;
  }
  r.compared = true;
  FileHandle old = r.way == ReplacementWay::Copy ? r.original : openReplaced(r);
  const bool same = isOpen(old) && sameContent(r.output, old);
  if (r.way == ReplacementWay::Rename) closeQuietly(old);
  if (same) abandonReplacement(r);
  return same;
}

Status syncDirectory(Replacement& r) {
  if (!r.directoryPending) return Status{};
  r.directoryPending = false;
  const Status status = syncEntries(r.directory);
  closeQuietly(r.directory);
  return status;
}

Status commitReplacement(Replacement& r, DirectorySync when) {
  Status status;
  (void)leaveUnchanged(r);
  switch (r.way) {
    case ReplacementWay::None:
      break;
    case ReplacementWay::Stream:
      if (r.ownsOutput) status = closeChecked(r.output);
      break;
    case ReplacementWay::Copy:
      status = copyInto(r);
      closeQuietly(r.output);
      closeQuietly(r.original);
      closeQuietly(r.directory);
      if (ok(status)) {
        status = closeChecked(r.target);
      } else {
        closeQuietly(r.target);
      }
      break;
    case ReplacementWay::Rename: {
      if (!r.contentSynced) status = syncData(r.output);
      if (ok(status)) status = renameOver(r);
      if (!ok(status)) {
        abandonReplacement(r);
        return status;
      }
      r.directoryPending = true;
      if (when == DirectorySync::Now) status = syncDirectory(r);
      break;
    }
  }
  r.way = ReplacementWay::None;
  return status;
}

void commitReplacements(Replacement* const* list, int count, Status* outcome) {
  int renames = 0;
  for (int i = 0; i < count; ++i) {
    outcome[i] = Status{};
    (void)leaveUnchanged(*list[i]);
    if (list[i]->way == ReplacementWay::Rename) ++renames;
  }
  // Every new content on its way to the disk before the first wait, and every
  // wait over before the first rename: the renames then follow one another
  // closely, and the disk sees them together.
  for (int i = 0; i < count && renames > 1; ++i) {
    if (list[i]->way == ReplacementWay::Rename) startWriting(list[i]->output);
  }
  for (int i = 0; i < count; ++i) {
    Replacement& r = *list[i];
    if (r.way != ReplacementWay::Rename) continue;
    outcome[i] = syncData(r.output);
    if (ok(outcome[i])) {
      r.contentSynced = true;
    } else {
      abandonReplacement(r);
    }
  }
  for (int i = 0; i < count; ++i) {
    if (!ok(outcome[i])) continue;
    outcome[i] = commitReplacement(*list[i], DirectorySync::Later);
    if (!failedWith(outcome[i], Fault::Interrupted)) continue;
    for (int k = i + 1; k < count; ++k) {
      abandonReplacement(*list[k]);
      outcome[k] = outcome[i];
    }
    return;
  }
}

void syncDirectories(Replacement* const* list, int count, Status* outcome) {
  for (int i = 0; i < count; ++i) outcome[i] = Status{};
  for (int i = 0; i < count; ++i) {
    Replacement& r = *list[i];
    if (!r.directoryPending) continue;
    FileId directory;
    (void)identityOf(r.directory, directory);
    outcome[i] = syncDirectory(r);
    // The one sync covers every other rename made in that directory.
    for (int k = i + 1; k < count && directory.known; ++k) {
      Replacement& other = *list[k];
      if (!other.directoryPending) continue;
      FileId same;
      if (!ok(identityOf(other.directory, same)) || !sameFile(directory, same)) continue;
      other.directoryPending = false;
      closeQuietly(other.directory);
      outcome[k] = outcome[i];
    }
  }
}

void abandonReplacement(Replacement& r) {
  if (r.way == ReplacementWay::Rename) {
    removeTemporary(r);
    closeQuietly(r.directory);
  } else {
    if (r.ownsOutput) closeQuietly(r.output);
    closeQuietly(r.target);
    closeQuietly(r.original);
    if (r.way == ReplacementWay::Copy) closeQuietly(r.directory);
  }
  r.output = kNoFile;
  r.way = ReplacementWay::None;
}

}  // namespace kiv
