#include "history/history_file.h"

#include <bit>
#include <cstring>

#include "core/user_record.h"

namespace kiv {

namespace {

constexpr unsigned char kMark[8] = {'K', 'I', 'V', 'H', 'I', 'S', 'T', 0x1A};
constexpr std::uint16_t kFormat = 1;
constexpr std::size_t kSnapshotTable = 16;
constexpr std::size_t kSnapshotEntry = 16;
constexpr std::size_t kSlotTable = 144;
constexpr std::size_t kSlotEntry = 12;
constexpr std::size_t kHeaderChecksum = 248;

constexpr std::uint64_t kMixer = 0x9E3779B97F4A7C15u;

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint64_t get64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Mixes 8-byte words into h so that a change of any one word changes the
// result: each step is a one-to-one function of h.
std::uint64_t mixWords(std::uint64_t h, const unsigned char* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    h = (h ^ get64(words + 8 * i)) * kMixer;
    h ^= h >> 29;
  }
  return h;
}

bool allZero(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

bool isPeriodStart(PeriodKind kind, std::uint32_t key) {
  const CalendarDate date = dateOfKey(key);
  return isValidDate(date) && dateKey(periodStart(kind, date)) == key;
}

}  // namespace

void encodeHistoryHeader(const HistoryHeader& header, unsigned char (&bytes)[kHistoryHeaderSize]) {
  std::memset(bytes, 0, sizeof bytes);
  std::memcpy(bytes, kMark, sizeof kMark);
  put16(bytes + 8, kFormat);
  put16(bytes + 10, kHistoryHeaderSize);
  put16(bytes + 12, kSnapshotRecordSize);
  bytes[14] = static_cast<unsigned char>(header.snapshotCount);
  bytes[15] = static_cast<unsigned char>(header.slotCount);
  for (int s = 0; s < header.snapshotCount; ++s) {
    unsigned char* e = bytes + kSnapshotTable + kSnapshotEntry * static_cast<std::size_t>(s);
    put32(e, static_cast<std::uint32_t>(header.snapshots[s].records));
    put32(e + 4, header.snapshots[s].takenOn);
    put64(e + 8, header.snapshots[s].checksum);
  }
  for (int s = 0; s < header.slotCount; ++s) {
    const HistorySlot& slot = header.slots[s];
    unsigned char* e = bytes + kSlotTable + kSlotEntry * static_cast<std::size_t>(s);
    e[0] = static_cast<unsigned char>(slot.kind);
    e[1] = static_cast<unsigned char>(slot.role);
    e[2] = static_cast<unsigned char>(slot.snapshot);
    put32(e + 4, slot.periodStart);
  }
  put64(bytes + kHeaderChecksum, mixWords(0, bytes, kHeaderChecksum / 8));
}

bool decodeHistoryHeader(const unsigned char (&bytes)[kHistoryHeaderSize], HistoryHeader& header) {
  header = HistoryHeader{};
  if (std::memcmp(bytes, kMark, sizeof kMark) != 0) return false;
  if (littleEndian16(bytes + 8) != kFormat || littleEndian16(bytes + 10) != kHistoryHeaderSize ||
      littleEndian16(bytes + 12) != kSnapshotRecordSize) {
    return false;
  }
  if (get64(bytes + kHeaderChecksum) != mixWords(0, bytes, kHeaderChecksum / 8)) return false;
  const int snapshots = bytes[14];
  const int slots = bytes[15];
  if (snapshots > kMaxSnapshots || slots > kMaxSlots) return false;
  const std::size_t snapshotsEnd =
      kSnapshotTable + kSnapshotEntry * static_cast<std::size_t>(snapshots);
  const std::size_t slotsEnd = kSlotTable + kSlotEntry * static_cast<std::size_t>(slots);
  if (!allZero(bytes + snapshotsEnd, kSlotTable - snapshotsEnd) ||
      !allZero(bytes + slotsEnd, kHeaderChecksum - slotsEnd)) {
    return false;
  }
  header.snapshotCount = snapshots;
  header.slotCount = slots;
  bool used[kMaxSnapshots] = {};
  for (int s = 0; s < snapshots; ++s) {
    const unsigned char* e = bytes + kSnapshotTable + kSnapshotEntry * static_cast<std::size_t>(s);
    SnapshotInfo& info = header.snapshots[s];
    info.records = littleEndian32(e);
    info.takenOn = littleEndian32(e + 4);
    info.checksum = get64(e + 8);
    if (!isValidDate(dateOfKey(info.takenOn))) return false;
  }
  for (int s = 0; s < slots; ++s) {
    const unsigned char* e = bytes + kSlotTable + kSlotEntry * static_cast<std::size_t>(s);
    HistorySlot& slot = header.slots[s];
    if (e[0] < 1 || e[0] > kPeriodKinds || e[1] > 1 || e[2] >= snapshots || e[3] != 0 ||
        littleEndian32(e + 8) != 0) {
      return false;
    }
    slot.kind = static_cast<PeriodKind>(e[0]);
    slot.role = static_cast<SnapshotRole>(e[1]);
    slot.snapshot = e[2];
    slot.periodStart = littleEndian32(e + 4);
    if (!isPeriodStart(slot.kind, slot.periodStart)) return false;
    for (int t = 0; t < s; ++t) {
      if (header.slots[t].kind == slot.kind && header.slots[t].role == slot.role) return false;
    }
    used[slot.snapshot] = true;
  }
  for (int s = 0; s < snapshots; ++s) {
    if (!used[s]) return false;
  }
  // A previous period comes before the current one, which must be there.
  for (int s = 0; s < slots; ++s) {
    const HistorySlot& slot = header.slots[s];
    if (slot.role != SnapshotRole::Previous) continue;
    const int current = findSlot(header, slot.kind, SnapshotRole::Current);
    if (current < 0 || header.slots[current].periodStart <= slot.periodStart) return false;
  }
  return true;
}

std::uint64_t snapshotOffset(const HistoryHeader& header, int snapshot) {
  std::uint64_t offset = kHistoryHeaderSize;
  for (int s = 0; s < snapshot; ++s) offset += header.snapshots[s].records * kSnapshotRecordSize;
  return offset;
}

std::uint64_t historyLength(const HistoryHeader& header) {
  return snapshotOffset(header, header.snapshotCount);
}

int findSlot(const HistoryHeader& header, PeriodKind kind, SnapshotRole role) {
  for (int s = 0; s < header.slotCount; ++s) {
    if (header.slots[s].kind == kind && header.slots[s].role == role) return s;
  }
  return -1;
}

void encodeSnapshotRecord(const unsigned char* user, unsigned char* record) {
  std::memset(record, 0, kSnapshotRecordSize);
  const unsigned length = user[kNameLengthOffset];
  const unsigned n = length < kNameCapacity ? length : kNameCapacity;
  record[0] = static_cast<unsigned char>(n);
  std::memcpy(record + 1, user + kNameOffset, n);
  std::memcpy(record + 37, user + kUploadKbOffset, 8);  // upload and download kilobytes
  std::memcpy(record + 45, user + kCallsOffset, 4);     // calls and posts
}

// A record's words weighed by odd numbers, which keep a change of any word a
// change of the sum, then mixed one-to-one with the record's number; the
// multiplications of a record do not wait on one another.
std::uint64_t snapshotChecksum(const unsigned char* records, std::size_t count,
                               std::uint64_t first) {
  constexpr std::uint64_t kWeights[kSnapshotRecordSize / 8] = {
      0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u, 0xD6E8FEB86659FD93u,
      0xFF51AFD7ED558CCDu, 0xC4CEB9FE1A85EC53u, 0x94D049BB133111EBu, 0xBF58476D1CE4E5B9u};
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* record = records + i * kSnapshotRecordSize;
    std::uint64_t weighed = 0;
    for (std::size_t w = 0; w < kSnapshotRecordSize / 8; ++w) {
      weighed += get64(record + 8 * w) * kWeights[w];
    }
    std::uint64_t h = (weighed ^ ((first + i) * kMixer)) * kWeights[4];
    h ^= h >> 31;
    sum += h;
  }
  return sum;
}

void startSnapshotRead(SnapshotReader& reader, FileHandle file, std::uint64_t offset,
                       std::uint64_t first, std::uint64_t end) {
  reader.file = file;
  reader.offset = offset;
  reader.end = end;
  reader.next = first;
  reader.bufferFirst = first;
  reader.start = 0;
  reader.buffered = 0;
  reader.checksum = 0;
  reader.failed = false;
  reader.status = Status{};
}

namespace {

// Reads on from `next` into the room behind what the buffer holds, moved to
// the buffer's front first: what is held is then less than a block.
void fill(SnapshotReader& reader) {
  if (reader.start > 0) {
    std::memmove(reader.buffer, reader.buffer + reader.start * kSnapshotRecordSize,
                 reader.buffered * kSnapshotRecordSize);
    reader.start = 0;
  }
  const std::size_t room = kSnapshotReadRecords - reader.buffered;
  const std::uint64_t left = reader.end - reader.next;
  const std::size_t n = left < room ? static_cast<std::size_t>(left) : room;
  if (n == 0 || reader.failed) return;
  unsigned char* at = reader.buffer + reader.buffered * kSnapshotRecordSize;
  std::size_t got = 0;
  const Status status = readAt(reader.file, reader.offset + reader.next * kSnapshotRecordSize, at,
                               n * kSnapshotRecordSize, got);
  if (!ok(status) || got < n * kSnapshotRecordSize) {
    reader.failed = true;
    reader.status = status;
    return;
  }
  reader.checksum += snapshotChecksum(at, n, reader.next);
  reader.buffered += n;
  reader.next += n;
}

}  // namespace

std::size_t snapshotRecords(SnapshotReader& reader, std::uint64_t first, std::size_t wanted,
                            const unsigned char*& records) {
  if (first >= reader.end || reader.failed) return 0;
  const std::size_t want =
      reader.end - first < wanted ? static_cast<std::size_t>(reader.end - first) : wanted;
  // The buffer holds the records [bufferFirst, next). Those before `first`
  // are passed, but read all the same, for the checksum.
  for (;;) {
    const std::uint64_t passed = first - reader.bufferFirst;
    const std::size_t drop =
        passed < reader.buffered ? static_cast<std::size_t>(passed) : reader.buffered;
    // Passed records are left where they lie until the next fill.
    reader.start += drop;
    reader.buffered -= drop;
    reader.bufferFirst += drop;
    if (reader.bufferFirst == first) break;
    fill(reader);
    if (reader.failed) return 0;
  }
  if (reader.buffered < want) fill(reader);
  if (reader.failed) return 0;
  records = reader.buffer + reader.start * kSnapshotRecordSize;
  return want;
}

void readSnapshotRest(SnapshotReader& reader) {
  while (reader.next < reader.end && !reader.failed) {
    reader.start = 0;
    reader.buffered = 0;
    reader.bufferFirst = reader.next;
    fill(reader);
  }
  reader.start = 0;
  reader.buffered = 0;
  reader.bufferFirst = reader.next;
}

void startSink(SnapshotSink& sink, FileHandle file, std::uint64_t offset, std::uint64_t first) {
  sink.file = file;
  sink.offset = offset;
  sink.first = first;
  sink.records = 0;
  sink.checksum = 0;
  sink.used = 0;
  sink.failed = false;
  sink.failure = Status{};
}

void flushSink(SnapshotSink& sink) {
  if (sink.used > 0 && !sink.failed) {
    const Status status = writeAt(sink.file, sink.offset, sink.buffer, sink.used);
    if (!ok(status)) {
      sink.failed = true;
      sink.failure = status;
    }
  }
  sink.offset += sink.used;
  sink.used = 0;
}

namespace {

// Room for `n` more bytes in the sink's buffer.
unsigned char* room(SnapshotSink& sink, std::size_t n) {
  if (sink.used + n > sizeof sink.buffer) flushSink(sink);
  unsigned char* at = sink.buffer + sink.used;
  sink.used += n;
  return at;
}

void noteWriteFailure(HistoryWriter& writer, Status status) {
  if (writer.failed) return;
  writer.failed = true;
  writer.failure = status;
}

}  // namespace

void sinkUsers(SnapshotSink& sink, const unsigned char* users, std::size_t count) {
  if (sink.failed) return;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char* record = room(sink, kSnapshotRecordSize);
    encodeSnapshotRecord(users + i * kRecordSize, record);
    sink.checksum += snapshotChecksum(record, 1, sink.first + sink.records + i);
  }
  sink.records += count;
}

void sinkCopy(SnapshotSink& sink, SnapshotReader& reader) {
  // Read to its end even when the writing has failed, for its checksum.
  for (std::uint64_t first = reader.bufferFirst;;) {
    const unsigned char* records = nullptr;
    const std::size_t n = snapshotRecords(reader, first, kSnapshotBlockRecords, records);
    if (n == 0) break;
    if (!sink.failed) {
      std::memcpy(room(sink, n * kSnapshotRecordSize), records, n * kSnapshotRecordSize);
    }
    sink.records += n;
    first += n;
  }
  readSnapshotRest(reader);
  // The copy is written as it was read, so the reader's sum is the copy's.
  sink.checksum = reader.checksum;
}

void beginHistoryWrite(HistoryWriter& writer, const HeldPlace& place) {
  writer.begun = false;
  writer.failed = false;
  writer.failure = Status{};
  writer.end = kHistoryHeaderSize;
  // Never in place: a kill or a power cut would leave neither history.
  const Status status = beginReplacement(place, writer.replacement, ReplacementWays::RenameOnly);
  if (!ok(status)) {
    noteWriteFailure(writer, status);
    return;
  }
  writer.begun = true;
  // Snapshots are written at their places, the header last: a history that
  // would go straight into a device or a pipe has no places.
  if (writer.replacement.way == ReplacementWay::Stream) {
    noteWriteFailure(writer, Status{Fault::NotRegular, 0});
  }
}

void restartSnapshot(HistoryWriter& writer) {
  writer.end = kHistoryHeaderSize;
  if (!writer.begun || writer.failed) return;
  const Status status = setFileLength(writer.replacement.output, kHistoryHeaderSize);
  if (!ok(status)) noteWriteFailure(writer, status);
}

void noteSinkFailure(HistoryWriter& writer, const SnapshotSink& sink) {
  if (sink.failed) noteWriteFailure(writer, sink.failure);
}

SnapshotInfo copySnapshot(HistoryWriter& writer, SnapshotReader& reader, std::uint32_t takenOn) {
  SnapshotSink& sink = writer.sink;
  startSink(sink, writer.replacement.output, writer.end, 0);
  if (writer.failed || !writer.begun) sink.failed = true;
  sinkCopy(sink, reader);
  flushSink(sink);
  noteSinkFailure(writer, sink);
  writer.end += sink.records * kSnapshotRecordSize;
  return SnapshotInfo{sink.records, takenOn, sink.checksum};
}

void finishHistoryWrite(HistoryWriter& writer, const HistoryHeader& header, std::string_view path,
                        std::string_view backup) {
  if (writer.failed || !writer.begun) {
    abandonHistoryWrite(writer);
    return;
  }
  unsigned char bytes[kHistoryHeaderSize];
  encodeHistoryHeader(header, bytes);
  const Status status = writeAt(writer.replacement.output, 0, bytes, sizeof bytes);
  if (!ok(status)) {
    noteWriteFailure(writer, status);
    abandonHistoryWrite(writer);
    return;
  }
  // The night before is kept under a second name, which the commit's sync of
  // the directory makes last with the new history. Where the file system
  // keeps no second name, none is kept, and the history is written all the
  // same.
  (void)linkReplacing(path, backup);
  // A commit that fails before its rename leaves the old history, and no
  // temporary file.
  const Status committed = commitReplacement(writer.replacement);
  if (!ok(committed)) noteWriteFailure(writer, committed);
  writer.begun = false;
}

void abandonHistoryWrite(HistoryWriter& writer) {
  if (writer.begun) abandonReplacement(writer.replacement);
  writer.begun = false;
}

}  // namespace kiv
