#include "platform/replacement.h"

#include <cstddef>

#include "platform/internal/replacement_system.h"
#include "platform/mapped_file.h"

namespace kiv {

namespace {

Status closeChecked(FileHandle& file) {
  const Status s = isOpen(file) ? closeFile(file) : Status{};
  file = kNoFile;
  return s;
}

// The new content, from its start, becomes the whole of the file.
Status copyInto(FileHandle from, FileHandle to) {
  Status status = seekFile(from, 0);
  if (ok(status)) status = emptyFile(to);
  static unsigned char block[65536];
  while (ok(status)) {
    std::size_t got = 0;
    status = readSome(from, block, sizeof block, got);
    if (!ok(status) || got == 0) break;
    status = writeAll(to, block, got);
  }
  return status;
}

}  // namespace

void closeQuietly(FileHandle& file) {
  if (isOpen(file)) (void)closeFile(file);
  file = kNoFile;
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
      status = copyInto(r.output, r.target);
      closeQuietly(r.output);
      if (ok(status)) {
        status = closeChecked(r.target);
      } else {
        closeQuietly(r.target);
      }
      break;
    case ReplacementWay::Rename: {
      status = syncData(r.output);
      if (ok(status)) status = closeChecked(r.output);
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
  }
  r.output = kNoFile;
  r.way = ReplacementWay::None;
}

}  // namespace kiv
