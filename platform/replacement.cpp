#include "platform/replacement.h"

#include <cstddef>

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
  // Until here the file is untouched.
  if (!ok(status)) return status;
  std::uint64_t copied = 0;
  status = copyRange(r.output, 0, r.target, 0, fresh, copied);
  if (ok(status)) status = setFileLength(r.target, fresh);
  if (ok(status)) return status;
  std::uint64_t back = 0;
  Status restored =
      isOpen(r.original) ? copyRange(r.output, fresh, r.target, 0, kept, back) : status;
  if (ok(restored)) restored = setFileLength(r.target, old);
  if (!ok(restored) || back < kept) status.fault = Fault::NotRestored;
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

void startSync(Replacement& r) {
  if (r.way == ReplacementWay::Rename) startWriting(r.output);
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
      if (ok(status)) {
        status = closeChecked(r.target);
      } else {
        closeQuietly(r.target);
      }
      break;
    case ReplacementWay::Rename: {
      status = syncData(r.output);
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

void abandonReplacement(Replacement& r) {
  if (r.way == ReplacementWay::Rename) {
    removeTemporary(r);
    closeQuietly(r.directory);
  } else {
    if (r.ownsOutput) closeQuietly(r.output);
    closeQuietly(r.target);
    closeQuietly(r.original);
  }
  r.output = kNoFile;
  r.way = ReplacementWay::None;
}

}  // namespace kiv
