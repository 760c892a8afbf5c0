// KIVHIST.DAT, the board's history: snapshots of the user file, each taken at
// the start of a period, against which the period lists are counted. For each
// kind of period it holds the snapshot of the current period's start and that
// of the previous one's; one snapshot serves every kind that began on the day
// it was taken. Integers are little-endian.
//
//   The header, 256 bytes:
//     0    8   "KIVHIST" and 0x1A
//     8    2   the format, 1
//     10   2   the header's size, 256
//     12   2   a snapshot record's size, 64
//     14   1   the number of snapshots, 0 to 8
//     15   1   the number of slots, 0 to 8
//     16   128 8 snapshots of 16 bytes: its records (32 bits), the date it was
//              taken (YYYYMMDD, 32 bits), its checksum (64 bits)
//     144  96  8 slots of 12 bytes: the kind (1 day, 2 week, 3 month, 4
//              year), the role (0 the current period, 1 the previous one), the
//              snapshot, 0, the period's first day (YYYYMMDD, 32 bits), 0 (32
//              bits)
//     240  8   0
//     248  8   the checksum of bytes 0 to 247
//   Then the snapshots, one after the other: for each record of the user
//   file from number 2 on, one snapshot record of 64 bytes, so that user
//   record r is snapshot record r - 2:
//     0    1   the name's length, 0 to 36
//     1    36  the name, 0 after its length
//     37   4   upload kilobytes, 41 4 download kilobytes, 45 2 calls, 47 2
//              posts, as the user record holds them
//     49   15  0
//   Entries and bytes not in use are 0, and the file ends with the last
//   snapshot. A snapshot's checksum is the sum, modulo 2^64, of a checksum of
//   each of its records mixed with the record's number, so that the sums of
//   ranges of records read apart add up to the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/period.h"
#include "platform/files.h"
#include "platform/replacement.h"
#include "platform/status.h"

namespace kiv {

inline constexpr std::size_t kHistoryHeaderSize = 256;
inline constexpr std::size_t kSnapshotRecordSize = 64;
inline constexpr int kMaxSnapshots = 8;
inline constexpr int kMaxSlots = 2 * kPeriodKinds;

enum class SnapshotRole : std::uint8_t { Current, Previous };

struct SnapshotInfo {
  std::uint64_t records = 0;
  std::uint32_t takenOn = 0;  // YYYYMMDD
  std::uint64_t checksum = 0;
};

struct HistorySlot {
  PeriodKind kind = PeriodKind::None;
  SnapshotRole role = SnapshotRole::Current;
  int snapshot = 0;
  std::uint32_t periodStart = 0;  // YYYYMMDD
};

struct HistoryHeader {
  SnapshotInfo snapshots[kMaxSnapshots];
  int snapshotCount = 0;
  HistorySlot slots[kMaxSlots];
  int slotCount = 0;
};

void encodeHistoryHeader(const HistoryHeader& header, unsigned char (&bytes)[kHistoryHeaderSize]);
// False for a header that is not one this system writes: a wrong mark,
// format or size, a failed checksum, an entry out of its range.
bool decodeHistoryHeader(const unsigned char (&bytes)[kHistoryHeaderSize], HistoryHeader& header);
// The file's length, and where a snapshot's first record lies in it.
std::uint64_t historyLength(const HistoryHeader& header);
std::uint64_t snapshotOffset(const HistoryHeader& header, int snapshot);
// The slot of that kind and role, or -1.
int findSlot(const HistoryHeader& header, PeriodKind kind, SnapshotRole role);

// A user record's snapshot record.
void encodeSnapshotRecord(const unsigned char* user, unsigned char* record);
// The checksum of `count` snapshot records, the first of them number `first`.
std::uint64_t snapshotChecksum(const unsigned char* records, std::size_t count,
                               std::uint64_t first);

// The most records that one call of snapshotRecords delivers.
inline constexpr std::size_t kSnapshotBlockRecords = 256;
inline constexpr std::size_t kSnapshotReadRecords = 1024;  // read from the file at a time

// Reads a snapshot's records [first, end) in order, a block at a time, as a
// scan of the user file asks for them, never holding more than a buffer of
// them. Whatever it reads adds to its checksum. A failed read is its own, the
// run's other work goes on: the records it cannot give count as absent.
struct SnapshotReader {
  FileHandle file;
  std::uint64_t offset = 0;  // the file offset of the snapshot's record 0
  std::uint64_t end = 0;
  std::uint64_t next = 0;         // the next record read from the file
  std::uint64_t bufferFirst = 0;  // the number of the first record held
  std::size_t start = 0;          // where in the buffer it lies
  std::size_t buffered = 0;
  std::uint64_t checksum = 0;
  bool failed = false;  // a read failed (status), or the file was short
  Status status;
  alignas(64) unsigned char buffer[kSnapshotReadRecords * kSnapshotRecordSize];
};

void startSnapshotRead(SnapshotReader& reader, FileHandle file, std::uint64_t offset,
                       std::uint64_t first, std::uint64_t end);
// The records [first, first + wanted) as far as the range reaches, from
// `records` on; returns how many (0 past the end).
// REQUIRES: `first` no lower than at the previous call; wanted <= kSnapshotBlockRecords.
std::size_t snapshotRecords(SnapshotReader& reader, std::uint64_t first, std::size_t wanted,
                            const unsigned char*& records);
// Reads the rest of the range, for its checksum.
void readSnapshotRest(SnapshotReader& reader);

// Writes snapshot records at their place in the new history, a buffer at a
// time: each part of a scan its own range, and what follows it after. Its
// failure is its own: the first one is kept, and what follows does nothing.
struct SnapshotSink {
  FileHandle file;
  std::uint64_t offset = 0;  // where the buffer's first byte goes
  std::uint64_t first = 0;   // the number of the first record it writes
  std::uint64_t records = 0;
  std::uint64_t checksum = 0;
  std::size_t used = 0;
  bool failed = false;
  Status failure;
  alignas(64) unsigned char buffer[kSnapshotReadRecords * kSnapshotRecordSize];
};

// The sink writes records from `first` on at `offset` of the file.
void startSink(SnapshotSink& sink, FileHandle file, std::uint64_t offset, std::uint64_t first);
// Appends the snapshot records of `count` user records.
void sinkUsers(SnapshotSink& sink, const unsigned char* users, std::size_t count);
// Appends the rest of what the reader reads (a copy of a snapshot).
void sinkCopy(SnapshotSink& sink, SnapshotReader& reader);
// Writes out what the buffer holds.
void flushSink(SnapshotSink& sink);

// A new history, written beside the old one by the safe replacement
// (platform/replacement.h): its snapshots as they come, its header last.
struct HistoryWriter {
  Replacement replacement;
  bool begun = false;
  bool failed = false;
  Status failure;
  std::uint64_t end = kHistoryHeaderSize;  // where the next snapshot begins
  SnapshotSink sink;                       // the run's thread's
};

// Begins at `place`, the history's path walked and held as a bulletin's is.
void beginHistoryWrite(HistoryWriter& writer, const HeldPlace& place);
// The snapshot that a scan takes is taken again from its start, as when the
// user file changed during the scan: what was written of it goes, so that a
// snapshot of fewer users leaves nothing behind it.
void restartSnapshot(HistoryWriter& writer);
// Takes a sink's failure as the writer's, when it had none before.
void noteSinkFailure(HistoryWriter& writer, const SnapshotSink& sink);
// Copies the rest of what the reader reads as the next snapshot: its records
// and checksum.
SnapshotInfo copySnapshot(HistoryWriter& writer, SnapshotReader& reader, std::uint32_t takenOn);
// Writes the header and makes the new history the file's at `path`; the
// history it replaces, when there is one, is kept as `backup` first.
void finishHistoryWrite(HistoryWriter& writer, const HistoryHeader& header, std::string_view path,
                        std::string_view backup);
void abandonHistoryWrite(HistoryWriter& writer);

}  // namespace kiv
