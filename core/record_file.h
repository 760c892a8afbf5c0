// The user file as the scan reads it: whole records in file order, many at a
// time, with no system call per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/io_state.h"
#include "core/short_text.h"
#include "core/user_record.h"
#include "platform/files.h"

namespace kiv {

// The user file is read in page-aligned chunks of a fixed size into one fixed
// buffer. A record cut by the end of a chunk is carried into the room in front
// of the chunk, so that it is whole when the next chunk arrives behind it.
inline constexpr std::size_t kChunkSize = 128 * 1024;
inline constexpr std::size_t kCarryRoom = 4096;  // holds a record, keeps the chunk aligned
// The most records one readRecords call can deliver.
inline constexpr std::size_t kBlockRecords = (kChunkSize + kRecordSize - 1) / kRecordSize;

struct RecordFile {
  FileHandle file;
  LongText name;
  FileId id;
  std::size_t used = 0;  // the data are buffer[pos, used)
  std::size_t pos = 0;
  alignas(4096) unsigned char buffer[kCarryRoom + kChunkSize];
};

void openRecords(IoState& io, RecordFile& file, std::string_view name);
// The next records in file order, at least one and at most `wanted`, one after
// the other from `first` on. A read that delivers less than a whole record
// fails with `shortReason` and returns 0.
std::size_t readRecords(IoState& io, RecordFile& file, std::uint64_t wanted,
                        const unsigned char*& first, Reason shortReason);
// The next record in file order, or false as above.
bool readRecord(IoState& io, RecordFile& file, UserRecord& record, Reason shortReason);
// The number of whole records; a partial record at the end does not count.
std::uint64_t recordCount(IoState& io, RecordFile& file);
void closeRecords(IoState& io, RecordFile& file);

}  // namespace kiv
