/*
 * Reads fixed-size records in file order through a cursor, which hands out runs of whole records
 * lying in a mapped window or in its own buffer. nextRecords picks the way of reading; readMapped
 * moves the window along and changes over to readBlocks for good when a window cannot be mapped.
 * Both ways advance `next`, the file offset of the next record, while the window fields serve
 * mapped reading, and `pos` and `used` serve blocks. The RecordFile functions on top hold the file
 * handle and turn a cursor's faults into the run's failures.
 */
#include "core/record_file.h"

#include <cstring>

namespace kiv {

namespace {

// The start of the chunk that holds the offset: rounds down to a multiple of kMapAlignment.
std::uint64_t chunkOf(std::uint64_t offset) { return offset - offset % kMapAlignment; }

// The smallest of the records wanted, the whole ones at hand and kBlockRecords. The comparison is
// made in 64 bits, before `wanted` is narrowed.
std::size_t deliver(std::uint64_t wanted, std::size_t whole) {
  std::size_t n = wanted < whole ? static_cast<std::size_t>(wanted) : whole;
  return n < kBlockRecords ? n : kBlockRecords;
}

// Returns 0, the count of records delivered, so that a reader can record its fault and return in
// one statement.
std::size_t fail(RecordCursor& cursor, CursorFault fault, Status status = Status{}) {
  cursor.fault = fault;
  cursor.status = status;
  return 0;
}

// Failed leaves a fault in the cursor. Unmappable leaves none, as the caller can still read the
// file in blocks.
enum class Window { Mapped, Failed, Unmappable };

// Moves the window on to the next record: from the chunk that holds it to
// the end of the records wanted, as far as the file reaches.
Window mapNextWindow(RecordCursor& cursor) {
  if (cursor.shared) {
    // The shared window holds the whole file as it was: records past its end
    // are past the file's.
    fail(cursor, CursorFault::Short);
    return Window::Failed;
  }
  unmapWindow(cursor.window);
  // The length is asked for again at each new window, so a file that has grown or shrunk since the
  // last one is seen as it is now.
  std::uint64_t length = 0;
  const Status status = fileLength(cursor.file, length);
  if (!ok(status)) {
    fail(cursor, CursorFault::System, status);
    return Window::Failed;
  }
  if (length < cursor.next + kRecordSize) {
    fail(cursor, CursorFault::Short);
    return Window::Failed;
  }
  const std::uint64_t offset = chunkOf(cursor.next);
  // At least one whole record is covered, even when the cursor already stands at its limit or past
  // it.
  const std::uint64_t wanted =
      cursor.limit > cursor.next + kRecordSize ? cursor.limit : cursor.next + kRecordSize;
  const std::uint64_t end = wanted < length ? wanted : length;
  // Rounded up to whole chunks, then capped. A record the cap cuts off is reached through the next
  // window, which starts at the chunk where that record begins.
  std::uint64_t size = chunkOf(end - offset + kMapAlignment - 1);
  if (size > kMapWindowSize) size = kMapWindowSize;
  if (!ok(mapWindow(cursor.file, offset, static_cast<std::size_t>(size), cursor.window))) {
    return Window::Unmappable;
  }
  cursor.windowOffset = offset;
  // The mapping is rounded up to whole chunks and may reach past the file; records are taken only
  // up to the file's own end.
  cursor.windowEnd = offset + size < length ? offset + size : length;
  cursor.held = offset;
  // The file's own position is kept at the end of the current chunk. Mapped reading does not
  // depend on it, so a failed seek is ignored; a change to blocks seeks anew. A positioned cursor
  // leaves it alone.
  if (!cursor.positioned) {
    const std::uint64_t chunkEnd = offset + kMapAlignment;
    (void)seekFile(cursor.file, chunkEnd < cursor.windowEnd ? chunkEnd : cursor.windowEnd);
  }
  return Window::Mapped;
}

// Gives back the window's memory below `offset`, which the cursor has passed,
// where windows give back their chunks.
void releaseBelow(RecordCursor& cursor, std::uint64_t offset) {
  // REQUIRES: offset >= cursor.held, or the length below would wrap around. Where chunks are not
  // given back, only `held` moves.
  if (kGivesBackChunks) {
    releaseWindowPart(cursor.window, static_cast<std::size_t>(cursor.held - cursor.windowOffset),
                      static_cast<std::size_t>(offset - cursor.held));
  }
  cursor.held = offset;
  if (!cursor.positioned) {
    const std::uint64_t chunkEnd = offset + kMapAlignment;
    (void)seekFile(cursor.file, chunkEnd < cursor.windowEnd ? chunkEnd : cursor.windowEnd);
  }
}

// A record that lies across the end of a chunk is copied, so that the chunk
// is given back before the next one is touched.
struct Crossing {
  RecordCursor* cursor;
  std::size_t head;  // its bytes in the first chunk
};

// The order matters: the head is copied before its chunk is given back, and only then is the next
// chunk touched. After the release, only bytes from c.head onwards are read through `from`.
void copyCrossing(void* context) {
  const Crossing& c = *static_cast<const Crossing*>(context);
  RecordCursor& cursor = *c.cursor;
  const unsigned char* from = cursor.window.data + (cursor.next - cursor.windowOffset);
  std::memcpy(cursor.buffer, from, c.head);
  releaseBelow(cursor, cursor.next + c.head);
  std::memcpy(cursor.buffer + c.head, from + c.head, kRecordSize - c.head);
}

std::size_t readBlocks(RecordCursor& cursor, std::uint64_t wanted, const unsigned char*& first);

std::size_t readMapped(RecordCursor& cursor, std::uint64_t wanted, const unsigned char*& first) {
  // A window is needed at the first read, and again when the next record does not lie whole before
  // the end of the current one.
  if (cursor.window.data == nullptr || cursor.next + kRecordSize > cursor.windowEnd) {
    switch (mapNextWindow(cursor)) {
      case Window::Mapped:
        break;
      case Window::Failed:
        return 0;
      case Window::Unmappable: {
        // The rest of the file is read in blocks, from where the cursor stands.
        cursor.reading = RecordReading::Blocks;
        // Unpositioned block reads go on from the file's position, which stood at a chunk's end,
        // so it is set to the next record. Positioned ones pass `next` themselves. The buffer
        // counts as empty, since mapped reading leaves `pos` and `used` at 0.
        if (!cursor.positioned) {
          const Status status = seekFile(cursor.file, cursor.next);
          if (!ok(status)) return fail(cursor, CursorFault::System, status);
        }
        return readBlocks(cursor, wanted, first);
      }
    }
  }
  const std::uint64_t chunk = chunkOf(cursor.next);
  if (chunk > cursor.held) releaseBelow(cursor, chunk);
  // A window kept whole delivers its records up to its end, a record across
  // two chunks as any other.
  const std::uint64_t chunkEnd = kGivesBackChunks && chunk + kMapAlignment < cursor.windowEnd
                                     ? chunk + kMapAlignment
                                     : cursor.windowEnd;
  if (cursor.next + kRecordSize > chunkEnd) {
    if (cursor.shared && chunkEnd == chunkOf(cursor.limit)) {
      // The rest of the record is in the next records' chunk, which their own
      // reader maps and gives back: it is read from the file instead.
      releaseBelow(cursor, chunkEnd);
      // The record is read whole, its head included, so nothing more is needed from the chunk just
      // given back. `held` now equals the end that stopCursor releases up to, which leaves nothing
      // to release there.
      std::size_t got = 0;
      const Status status = readAt(cursor.file, cursor.next, cursor.buffer, kRecordSize, got);
      if (!ok(status)) return fail(cursor, CursorFault::System, status);
      if (got < kRecordSize) return fail(cursor, CursorFault::Short);
    } else {
      Crossing crossing{&cursor, static_cast<std::size_t>(chunkEnd - cursor.next)};
      if (!visitMapped(copyCrossing, &crossing)) return fail(cursor, CursorFault::Short);
    }
    // A copied record is delivered alone, whatever was wanted; the next call goes on in the window
    // behind it.
    first = cursor.buffer;
    cursor.next += kRecordSize;
    return 1;
  }
  // At least one whole record fits here, as the test above has dealt with one that crosses
  // chunkEnd.
  const std::size_t n =
      deliver(wanted, static_cast<std::size_t>((chunkEnd - cursor.next) / kRecordSize));
  first = cursor.window.data + (cursor.next - cursor.windowOffset);
  cursor.next += n * kRecordSize;
  return n;
}

std::size_t readBlocks(RecordCursor& cursor, std::uint64_t wanted, const unsigned char*& first) {
  // The buffer is refilled only when less than a whole record is left in it.
  if (cursor.used - cursor.pos < kRecordSize) {
    std::size_t got = 0;
    Status status;
    if (cursor.positioned) {
      // Nothing is carried: the next block begins at the next record.
      const std::size_t records = deliver(wanted, kBlockRecords);
      status = readAt(cursor.file, cursor.next, cursor.buffer, records * kRecordSize, got);
      cursor.pos = 0;
      cursor.used = got;
    } else {
      // The unfinished record is moved to end exactly at kCarryRoom, where the new bytes are read
      // in, so that its two parts join up. With 100 bytes left, they move to kCarryRoom - 100 and
      // `pos` starts there. The rest is always shorter than a record.
      const std::size_t rest = cursor.used - cursor.pos;
      std::memmove(cursor.buffer + kCarryRoom - rest, cursor.buffer + cursor.pos, rest);
      cursor.pos = kCarryRoom - rest;
      status = readSome(cursor.file, cursor.buffer + kCarryRoom, kChunkSize, got);
      cursor.used = kCarryRoom + got;
    }
    if (!ok(status)) return fail(cursor, CursorFault::System, status);
    // Nothing more to read and a record cut off by the file's end both count as Short.
    if (cursor.used - cursor.pos < kRecordSize) return fail(cursor, CursorFault::Short);
  }
  const std::size_t n = deliver(wanted, (cursor.used - cursor.pos) / kRecordSize);
  first = cursor.buffer + cursor.pos;
  cursor.pos += n * kRecordSize;
  // Kept up to date in blocks too, because positioned reads take their offset from it.
  cursor.next += n * kRecordSize;
  return n;
}

}  // namespace

void startCursor(RecordCursor& cursor, FileHandle file, std::uint64_t offset, std::uint64_t limit,
                 RecordReading reading, bool positioned) {
  // Comes before the fields are set: stopCursor still needs the old window, `shared`, `held` and
  // `limit`. A new window is mapped only at the first read.
  stopCursor(cursor);
  cursor.file = file;
  cursor.reading = reading;
  cursor.positioned = positioned;
  cursor.next = offset;
  cursor.limit = limit;
  cursor.windowOffset = cursor.windowEnd = cursor.held = 0;
  cursor.fault = CursorFault::None;
  cursor.status = Status{};
  cursor.used = cursor.pos = 0;
}

// Returns 0 with the fault set when no record can be delivered. REQUIRES: wanted >= 1, since 0
// would also return 0, but with no fault. The records at `first` are to be used before the next
// call, which may unmap the window, give back their chunk or overwrite the buffer.
std::size_t nextRecords(RecordCursor& cursor, std::uint64_t wanted, const unsigned char*& first) {
  cursor.fault = CursorFault::None;
  return cursor.reading == RecordReading::Mapped ? readMapped(cursor, wanted, first)
                                                 : readBlocks(cursor, wanted, first);
}

void startCursorIn(RecordCursor& cursor, FileHandle file, const MappedWindow& window,
                   std::uint64_t offset, std::uint64_t limit) {
  // Comes first, as it resets the window fields set below. The cursor is positioned, so it never
  // moves the file's own position.
  startCursor(cursor, file, offset, limit, RecordReading::Mapped, true);
  cursor.window = window;
  cursor.shared = true;
  cursor.windowOffset = 0;
  cursor.windowEnd = window.length;
  // Giving back starts at the cursor's own first chunk; the chunks before it are left alone.
  cursor.held = chunkOf(offset);
}

void stopCursor(RecordCursor& cursor) {
  if (!cursor.shared) {
    leaveWindow(cursor.window);
    return;
  }
  // A shared window is not unmapped here, only forgotten. The cursor gives back its remaining
  // chunks, up to the one that holds its limit, which is left alone because the records after the
  // limit may lie there.
  const std::uint64_t end = chunkOf(cursor.limit);
  if (kGivesBackChunks && cursor.window.data != nullptr && end > cursor.held) {
    releaseWindowPart(cursor.window, static_cast<std::size_t>(cursor.held),
                      static_cast<std::size_t>(end - cursor.held));
  }
  cursor.window = MappedWindow{};
  cursor.shared = false;
}

namespace {

void useHandle(RecordFile& file, FileHandle handle, RecordReading reading,
               const FileVersion& opened) {
  file.file = handle;
  file.opened = opened;
  // UINT64_MAX stands for no limit: each window then reaches as far as the file or kMapWindowSize
  // allows.
  startCursor(file.cursor, handle, 0, UINT64_MAX, reading, false);
  adviseSequential(handle);
}

}  // namespace

// REQUIRES: no file is open in `file`, as its handle is overwritten. The name and way of reading
// are stored before opening, and a failed open leaves kNoFile in place.
void openRecords(IoState& io, RecordFile& file, std::string_view name, RecordReading reading) {
  assign(file.name, name);
  file.opened = FileVersion{};
  file.file = kNoFile;
  startCursor(file.cursor, kNoFile, 0, UINT64_MAX, reading, false);
  FileHandle handle;
  FileVersion opened;
  const Status status = openFixedRegularFile(name, handle, &opened);
  if (failedWith(status, Fault::NotRegular)) {
    noteFailure(io, name, kNotRegularFile);
    return;
  }
  if (!ok(status)) {
    noteStatus(io, name, status);
    return;
  }
  useHandle(file, handle, reading, opened);
}

// Takes over a handle that is already open, under the same name. The way of reading is the
// cursor's current one, so a file that had changed over to blocks stays with them. A failure to
// close the old handle is noted, but the new one is used all the same.
void reopenRecords(IoState& io, RecordFile& file, FileHandle handle, const FileVersion& opened) {
  const RecordReading reading = file.cursor.reading;
  closeRecords(io, file);
  useHandle(file, handle, reading, opened);
}

// Returns 0 after a failure, which is noted in `io`, or after the operator's break. `shortReason`
// is the failure's text when the file ends before a whole record.
std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, std::string_view shortReason) {
  const std::size_t n = nextRecords(file.cursor, wanted, first);
  if (n == 0) {
    if (file.cursor.fault == CursorFault::System) {
      noteStatus(io, view(file.name), file.cursor.status);
    } else {
      noteFailure(io, view(file.name), shortReason);
    }
    return 0;
  }
  // The break is looked for here only when reading in blocks. It discards the records just read,
  // although the cursor has already moved past them.
  if (file.cursor.reading == RecordReading::Blocks) {
    testBreak(io);
    if (io.broken) return 0;
  }
  return n;
}

// Copies nothing: record.bytes is pointed at the record in the window or the buffer, and so holds
// only until the next read or the close.
bool readRecord(IoState& io, RecordFile& file, UserRecord& record, std::string_view shortReason) {
  return readRecords(io, file, 1, record.bytes, shortReason) == 1;
}

std::uint64_t recordCount(IoState& io, RecordFile& file) {
  std::uint64_t length = 0;
  const Status status = fileLength(file.file, length);
  if (!ok(status)) noteStatus(io, view(file.name), status);
  // The division leaves out an incomplete record at the end of the file.
  return length / kRecordSize;
}

void closeRecords(IoState& io, RecordFile& file) {
  // The window is let go while the file is still open; the handle is then forgotten in both
  // places, even when closing fails.
  stopCursor(file.cursor);
  const Status status = closeFile(file.file);
  if (!ok(status)) noteStatus(io, view(file.name), status);
  file.file = kNoFile;
  file.cursor.file = kNoFile;
}

}  // namespace kiv
