#include "core/record_file.h"

#include <cstring>

namespace kiv {

void openRecords(IoState& io, RecordFile& file, std::string_view name, RecordReading reading) {
  assign(file.name, name);
  file.used = file.pos = 0;
  file.next = 0;
  file.window = MappedWindow{};
  file.windowOffset = 0;
  file.reading = reading;
  file.id = FileId{};
  const Status status = openFixedRegularFile(name, file.file);
  if (failedWith(status, Fault::NotRegular)) {
    noteFailure(io, name, kNotRegularFile);
    return;
  }
  if (!ok(status)) {
    noteStatus(io, name, status);
    return;
  }
  (void)identityOf(file.file, file.id);
  adviseSequential(file.file);
}

namespace {

std::size_t deliver(std::uint64_t wanted, std::size_t whole) {
  std::size_t n = wanted < whole ? static_cast<std::size_t>(wanted) : whole;
  return n < kBlockRecords ? n : kBlockRecords;
}

enum class Window { Mapped, Failed, Unmappable };

// Moves the window on to the next record.
Window mapNextWindow(IoState& io, RecordFile& file, std::string_view shortReason) {
  unmapWindow(file.window);
  std::uint64_t length = 0;
  const Status status = fileLength(file.file, length);
  if (!ok(status)) {
    noteStatus(io, view(file.name), status);
    return Window::Failed;
  }
  if (length < file.next + kRecordSize) {
    noteFailure(io, view(file.name), shortReason);
    return Window::Failed;
  }
  file.windowOffset = file.next - file.next % kMapAlignment;
  const std::uint64_t rest = length - file.windowOffset;
  const std::size_t size = rest < kMapWindowSize ? static_cast<std::size_t>(rest) : kMapWindowSize;
  if (!ok(mapWindow(file.file, file.windowOffset, size, file.window))) return Window::Unmappable;
  (void)seekFile(file.file, file.windowOffset + size);
  return Window::Mapped;
}

std::size_t readMapped(IoState& io, RecordFile& file, std::uint64_t wanted,
                       const unsigned char*& first, std::string_view shortReason) {
  if (file.window.data == nullptr ||
      file.next + kRecordSize > file.windowOffset + file.window.length) {
    switch (mapNextWindow(io, file, shortReason)) {
      case Window::Mapped:
        break;
      case Window::Failed:
        return 0;
      case Window::Unmappable: {
        // The rest of the file is read in blocks, from where the reader stands.
        file.reading = RecordReading::Blocks;
        const Status status = seekFile(file.file, file.next);
        if (!ok(status)) noteStatus(io, view(file.name), status);
        return 0;
      }
    }
  }
  const std::uint64_t end = file.windowOffset + file.window.length;
  const std::size_t n = deliver(wanted, static_cast<std::size_t>((end - file.next) / kRecordSize));
  first = file.window.data + (file.next - file.windowOffset);
  file.next += n * kRecordSize;
  return n;
}

std::size_t readBlocks(IoState& io, RecordFile& file, std::uint64_t wanted,
                       const unsigned char*& first, std::string_view shortReason) {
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
  const std::size_t n = deliver(wanted, (file.used - file.pos) / kRecordSize);
  first = file.buffer + file.pos;
  file.pos += n * kRecordSize;
  file.next += n * kRecordSize;
  return n;
}

}  // namespace

std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, std::string_view shortReason) {
  if (file.reading == RecordReading::Mapped) {
    const std::size_t n = readMapped(io, file, wanted, first, shortReason);
    if (n > 0 || file.reading == RecordReading::Mapped || failed(io)) return n;
  }
  return readBlocks(io, file, wanted, first, shortReason);
}

bool readRecord(IoState& io, RecordFile& file, UserRecord& record, std::string_view shortReason) {
  return readRecords(io, file, 1, record.bytes, shortReason) == 1;
}

std::uint64_t recordCount(IoState& io, RecordFile& file) {
  std::uint64_t length = 0;
  const Status status = fileLength(file.file, length);
  if (!ok(status)) noteStatus(io, view(file.name), status);
  return length / kRecordSize;
}

void closeRecords(IoState& io, RecordFile& file) {
  unmapWindow(file.window);
  const Status status = closeFile(file.file);
  if (!ok(status)) noteStatus(io, view(file.name), status);
  file.file = kNoFile;
}

}  // namespace kiv
