// The user file as the scan reads it: whole records in file order, many at a
// time, with no system call per record. A regular file is seen through a
// memory mapping, a window at a time, and never copied; where it cannot be
// mapped it is read in blocks into a fixed buffer.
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

// A mapped window: large enough that mapping costs little per record, small
// enough that the memory it holds does not matter.
inline constexpr std::size_t kMapWindowSize = 4 * 1024 * 1024;
static_assert(kMapWindowSize % kMapAlignment == 0);

// Read in blocks, the user file comes in page-aligned chunks of a fixed size into one fixed
// buffer. A record cut by the end of a chunk is carried into the room in front
// of the chunk, so that it is whole when the next chunk arrives behind it.
inline constexpr std::size_t kChunkSize = 128 * 1024;
inline constexpr std::size_t kCarryRoom = 4096;  // holds a record, keeps the chunk aligned
// The most records one readRecords call delivers, mapped or not, so that the
// scan writes its dots, and finds a break, as often either way.
inline constexpr std::size_t kBlockRecords = (kChunkSize + kRecordSize - 1) / kRecordSize;

enum class RecordReading { Mapped, Blocks };

// A user file that is a directory, a FIFO or a device.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
// A record read that delivers less than a whole record.
inline constexpr std::string_view kShrankUserFile = "shrank while it was read";

struct RecordFile {
  FileHandle file;
  LongText name;
  FileId id;
  RecordReading reading = RecordReading::Blocks;
  std::uint64_t next = 0;  // the file offset of the next record to deliver
  MappedWindow window;
  std::uint64_t windowOffset = 0;
  // Block reading: the data are buffer[pos, used).
  std::size_t used = 0;
  std::size_t pos = 0;
  alignas(4096) unsigned char buffer[kCarryRoom + kChunkSize];
};

// Opens the file, to be mapped unless `reading` asks for blocks.
void openRecords(IoState& io, RecordFile& file, std::string_view name,
                 RecordReading reading = RecordReading::Mapped);
// The next records in file order, at least one and at most `wanted` (and
// kBlockRecords), one after the other from `first` on. A read that delivers
// less than a whole record fails with `shortReason` and returns 0. Mapped
// records are valid until the next call, and must be read inside visitMapped.
std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, std::string_view shortReason);
// The next record in file order, or false as above.
bool readRecord(IoState& io, RecordFile& file, UserRecord& record, std::string_view shortReason);
// The number of whole records; a partial record at the end does not count.
// Asked again after the scan, it tells whether the file shrank under it.
std::uint64_t recordCount(IoState& io, RecordFile& file);
void closeRecords(IoState& io, RecordFile& file);

}  // namespace kiv
