// The user file as the scan reads it: whole records in file order, many at a
// time, with no system call per record. A regular file is seen through a
// memory mapping and never copied; where it cannot be mapped it is read in
// blocks into a fixed buffer. Several cursors can read one file at once, each
// on a thread of its own and each from a record of its own on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "core/user_record.h"
#include "platform/files.h"
#include "platform/mapped_file.h"

namespace kiv {

// A 64-bit system maps all the records a cursor wants as one window, and
// keeps it whole until the cursor stops, then mapped until the process ends
// (leaveWindow): the pages it touches are the file's in the system's cache,
// shared and clean, and cost the program no memory of its own. A 32-bit
// one, whose address space is small, maps windows of 8 MiB in turn and gives
// back their memory a chunk of kMapAlignment at a time, as soon as the
// cursor has passed it.
inline constexpr std::uint64_t kMapWindowSize =
    sizeof(void*) >= 8 ? std::uint64_t{1} << 40 : std::uint64_t{8} << 20;
inline constexpr bool kGivesBackChunks = sizeof(void*) < 8;
static_assert(kMapWindowSize % kMapAlignment == 0);

// Read in blocks, the user file comes in chunks of a fixed size into one fixed
// buffer. A record cut by the end of a chunk is carried into the room in front
// of the chunk, so that it is whole when the next chunk arrives behind it.
inline constexpr std::size_t kChunkSize = 128 * 1024;
inline constexpr std::size_t kCarryRoom = 4096;  // holds a record, keeps the chunk aligned
// The most records one call delivers, mapped or not, so that the scan writes
// its dots, and finds a break, as often either way.
inline constexpr std::size_t kBlockRecords = (kChunkSize + kRecordSize - 1) / kRecordSize;

enum class RecordReading { Mapped, Blocks };

// A user file that is a directory, a FIFO or a device.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
// A record read that delivers less than a whole record.
inline constexpr std::string_view kShrankUserFile = "shrank while it was read";

// Why a cursor delivered no records.
enum class CursorFault : std::uint8_t {
  None,
  Short,   // less than a whole record was there
  System,  // the system refused a call: `status`
};

struct RecordCursor {
  FileHandle file;
  RecordReading reading = RecordReading::Blocks;
  // Blocks are read at their own offsets and the file's read position is left
  // alone, as it must be when several cursors read the file. Otherwise blocks
  // are read from the read position, which a mapped cursor too moves along.
  bool positioned = false;
  std::uint64_t next = 0;  // the file offset of the next record to deliver
  // No window reaches further than the records below this offset need.
  std::uint64_t limit = UINT64_MAX;
  MappedWindow window;
  // The window is another's, mapped once for several cursors: the cursor
  // gives back the chunks it passes, but never unmaps it.
  bool shared = false;
  std::uint64_t windowOffset = 0;
  std::uint64_t windowEnd = 0;  // the end of the file's bytes in the window, when mapped
  std::uint64_t held = 0;       // the window's memory from this offset on is not given back
  CursorFault fault = CursorFault::None;
  Status status;
  // Block reading: the data are buffer[pos, used). Mapped, the buffer holds
  // a record that lies across two chunks.
  std::size_t used = 0;
  std::size_t pos = 0;
  alignas(4096) unsigned char buffer[kCarryRoom + kChunkSize];
};

// Sets the cursor at the record at `offset` of the open file.
void startCursor(RecordCursor& cursor, FileHandle file, std::uint64_t offset, std::uint64_t limit,
                 RecordReading reading, bool positioned);
// Sets the cursor at the record at `offset` of `window`, a mapping of the
// whole file from its first byte that several cursors read, each its own
// records up to `limit`. Where windows give back their chunks
// (kGivesBackChunks), the cursor, stopped, gives back the chunks below the
// one `limit` lies in; those from there on are the next records' reader's.
// REQUIRES: offset and limit within the window; where chunks are given back,
// no other cursor reads a record that begins in the chunks from the one
// `offset` lies in up to the one `limit` lies in.
void startCursorIn(RecordCursor& cursor, FileHandle file, const MappedWindow& window,
                   std::uint64_t offset, std::uint64_t limit);
// The next records in file order, at least one and at most `wanted` (and
// kBlockRecords), one after the other from `first` on; none when cursor.fault
// says why. Mapped records are valid until the next call, and must be read
// inside visitMapped.
std::size_t nextRecords(RecordCursor& cursor, std::uint64_t wanted, const unsigned char*& first);
// Unmaps what the cursor holds; of a shared window, gives back what it passed.
void stopCursor(RecordCursor& cursor);

struct RecordFile {
  FileHandle file;
  LongText name;
  FileVersion opened;   // the file as it was when opened
  RecordCursor cursor;  // from the file's first record on
};

// Opens the file, to be mapped unless `reading` asks for blocks.
void openRecords(IoState& io, RecordFile& file, std::string_view name,
                 RecordReading reading = RecordReading::Mapped);
// nextRecords on the file's cursor; a read that delivers less than a whole
// record fails with `shortReason` and returns 0. Read in blocks, a break
// found after a block ends the run and returns 0.
std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, std::string_view shortReason);
// The next record in file order, or false as above.
bool readRecord(IoState& io, RecordFile& file, UserRecord& record, std::string_view shortReason);
// The number of whole records; a partial record at the end does not count.
// Asked again after the scan, it tells whether the file shrank under it.
std::uint64_t recordCount(IoState& io, RecordFile& file);
// Reads `handle`, the file's name opened again, in place of the file, which
// is closed: from its first record on, as openRecords leaves a file.
void reopenRecords(IoState& io, RecordFile& file, FileHandle handle, const FileVersion& opened);
void closeRecords(IoState& io, RecordFile& file);

}  // namespace kiv
