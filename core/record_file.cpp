#include "core/record_file.h"

#include <cstring>

namespace kiv {

void openRecords(IoState& io, RecordFile& file, std::string_view name) {
  assign(file.name, name);
  file.used = file.pos = 0;
  file.id = FileId{};
  const Status status = openFixedRegularFile(name, file.file);
  if (failedWith(status, Fault::NotRegular)) {
    noteFailure(io, name, Reason::NotRegularFile);
    return;
  }
  if (!ok(status)) {
    noteStatus(io, name, status);
    return;
  }
  (void)identityOf(file.file, file.id);
  adviseSequential(file.file);
}

std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, Reason shortReason) {
  if (file.used - file.pos < kRecordSize) {
    const std::size_t rest = file.used - file.pos;
    std::memmove(file.buffer + kCarryRoom - rest, file.buffer + file.pos, rest);
    file.pos = kCarryRoom - rest;
    std::size_t got = 0;
    const Status status = readSome(file.file, file.buffer + kCarryRoom, kChunkSize, got);
    file.used = kCarryRoom + got;
    if (!ok(status)) {
      noteStatus(io, view(file.name), status);
      return 0;
    }
    testBreak(io);
    if (io.broken) return 0;
    if (file.used - file.pos < kRecordSize) {
      noteFailure(io, view(file.name), shortReason);
      return 0;
    }
  }
  const std::size_t whole = (file.used - file.pos) / kRecordSize;
  const std::size_t n = wanted < whole ? static_cast<std::size_t>(wanted) : whole;
  first = file.buffer + file.pos;
  file.pos += n * kRecordSize;
  return n;
}

bool readRecord(IoState& io, RecordFile& file, UserRecord& record, Reason shortReason) {
  return readRecords(io, file, 1, record.bytes, shortReason) == 1;
}

std::uint64_t recordCount(IoState& io, RecordFile& file) {
  std::uint64_t length = 0;
  const Status status = fileLength(file.file, length);
  if (!ok(status)) noteStatus(io, view(file.name), status);
  return length / kRecordSize;
}

void closeRecords(IoState& io, RecordFile& file) {
  const Status status = closeFile(file.file);
  if (!ok(status)) noteStatus(io, view(file.name), status);
  file.file = kNoFile;
}

}  // namespace kiv
