// The user file as the scan reads it: whole records, mapped or in blocks, by
// one cursor or by several in one mapping.
#include "core/record_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/user_scan.h"
#include "platform/mapped_file.h"
#include "platform/threads.h"
#include "tests/io_fixture.h"

namespace kiv {
namespace {

using test::writeFile;

class Records : public test::IoFixture {
 protected:
  test::Made<RecordFile> records;
};

void writeNumberedRecords(const std::string& name);

TEST_F(Records, RecordsAreReadWholeAcrossBlocksAndWindows) {
  writeNumberedRecords("R.DAT");
  // Mapped, the records cross the ends of chunks; read in blocks, a block's end.
  for (RecordReading reading : {RecordReading::Mapped, RecordReading::Blocks}) {
    freshIo();
    IoState& io = this->io();
    RecordFile& file = *records;
    openRecords(io, file, "R.DAT", reading);
    EXPECT_EQ(recordCount(io, file), 3000u);
    int seen = 0;
    const unsigned char* first = nullptr;
    while (std::size_t n =
               readRecords(io, file, 3000u - static_cast<unsigned>(seen), first, kShrankUserFile)) {
      ASSERT_LE(n, kBlockRecords);
      for (std::size_t i = 0; i < n; ++i, ++seen) {
        ASSERT_EQ(uploadKb(UserRecord{first + i * kRecordSize}), seen);
      }
      if (seen == 3000) break;
    }
    EXPECT_EQ(seen, 3000);
    EXPECT_FALSE(failed(io));
    UserRecord record;
    EXPECT_FALSE(readRecord(io, file, record, kShrankUserFile));
    EXPECT_EQ(view(io.first.reason), kShrankUserFile);
    EXPECT_EQ(file.cursor.reading, reading);
    closeRecords(io, file);
  }
}

// 3000 records whose upload is their number, and a partial one. Appended
// rather than "U" + to_string(i), which gcc 12 at -O3 misreads as an
// overlapping copy.
void writeNumberedRecords(const std::string& name) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes += test::userRecord({std::string("U").append(std::to_string(i)), i});
  }
  writeFile(name, bytes + "partial");
}

TEST_F(Records, WindowsLieAtMultiplesOfTwoMebibytesInTheFileAndInMemory) {
  writeNumberedRecords("R.DAT");
  IoState& io = this->io();
  RecordFile& file = *records;
  openRecords(io, file, "R.DAT");
  const unsigned char* first = nullptr;
  ASSERT_EQ(readRecords(io, file, 1, first, kShortUserFile), 1u);
  // A cursor of its own from record 2676 on, as a part of a scan has; that
  // record lies across the end of the second chunk: where windows give back
  // their chunks it comes alone, else with the records behind it.
  const std::uint64_t across = 2 * kMapAlignment / kRecordSize;
  const auto owned = std::make_unique<RecordCursor>();
  RecordCursor& part = *owned;
  startCursor(part, file.file, across * kRecordSize, (across + 100) * kRecordSize,
              RecordReading::Mapped, true);
  const std::size_t together = kGivesBackChunks ? 1u : kBlockRecords;
  ASSERT_EQ(nextRecords(part, 100, first), together);
  EXPECT_EQ(uploadKb(UserRecord{first}), static_cast<std::int32_t>(across));
  const std::size_t rest = std::min<std::size_t>(100 - together, kBlockRecords);
  ASSERT_EQ(nextRecords(part, 100 - together, first), rest);
  EXPECT_EQ(uploadKb(UserRecord{first}), static_cast<std::int32_t>(across + together));
  for (const RecordCursor* cursor : {&file.cursor, &part}) {
    EXPECT_EQ(cursor->reading, RecordReading::Mapped);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(cursor->window.data) % kMapAlignment, 0u);
    EXPECT_EQ(cursor->windowOffset % kMapAlignment, 0u);
    EXPECT_EQ(cursor->window.length % kMapAlignment, 0u);
    EXPECT_GE(cursor->windowOffset + cursor->window.length, cursor->next);
  }
  stopCursor(part);
  closeRecords(io, file);
}

TEST_F(Records, ACursorReadsAtItsOwnOffsetsAndLeavesTheFilePositionAlone) {
  writeNumberedRecords("R.DAT");
  for (RecordReading reading : {RecordReading::Mapped, RecordReading::Blocks}) {
    freshIo();
    IoState& io = this->io();
    RecordFile& file = *records;
    openRecords(io, file, "R.DAT", reading);
    const auto owned = std::make_unique<RecordCursor>();
    RecordCursor& part = *owned;
    startCursor(part, file.file, 1200 * kRecordSize, 1700 * kRecordSize, reading, true);
    const off_t position = lseek(static_cast<int>(file.file.value), 0, SEEK_CUR);
    int seen = 1200;
    const unsigned char* first = nullptr;
    while (seen < 1700) {
      const std::size_t n = nextRecords(part, 1700u - static_cast<unsigned>(seen), first);
      ASSERT_GT(n, 0u) << static_cast<int>(part.fault);
      for (std::size_t i = 0; i < n; ++i, ++seen) {
        ASSERT_EQ(uploadKb(UserRecord{first + i * kRecordSize}), seen);
      }
    }
    EXPECT_EQ(lseek(static_cast<int>(file.file.value), 0, SEEK_CUR), position);
    stopCursor(part);
    closeRecords(io, file);
  }
}

// Cursors in one mapping of the whole file, each reading the records that
// begin in a chunk of its own, as the pieces of a scan in parts are read.
// The next chunk's cursor goes first and gives its chunk back; the record
// that lies across into that chunk still comes whole to the cursor before.
TEST_F(Records, CursorsInOneWindowReadTheRecordsThatBeginInTheirOwnChunks) {
  writeNumberedRecords("R.DAT");
  IoState& io = this->io();
  RecordFile& file = *records;
  openRecords(io, file, "R.DAT");
  MappedWindow window;
  ASSERT_TRUE(ok(mapWindow(file.file, 0, 3 * kMapAlignment, window)));
  // The first record that begins in each chunk, and the end.
  const std::uint64_t firsts[] = {0, (kMapAlignment + kRecordSize - 1) / kRecordSize,
                                  (2 * kMapAlignment + kRecordSize - 1) / kRecordSize, 3000};
  const auto owned = std::make_unique<RecordCursor[]>(3);
  for (const int c : {1, 0, 2}) {
    RecordCursor& cursor = owned[static_cast<std::size_t>(c)];
    const std::uint64_t end = firsts[c + 1];
    startCursorIn(cursor, file.file, window, firsts[c] * kRecordSize, end * kRecordSize);
    std::uint64_t seen = firsts[c];
    const unsigned char* first = nullptr;
    while (seen < end) {
      const std::size_t n = nextRecords(cursor, end - seen, first);
      ASSERT_GT(n, 0u) << c << ": " << static_cast<int>(cursor.fault);
      for (std::size_t i = 0; i < n; ++i, ++seen) {
        ShortText<kNameCapacity> name;
        copyName(UserRecord{first + i * kRecordSize}, name);
        ASSERT_EQ(uploadKb(UserRecord{first + i * kRecordSize}), static_cast<std::int32_t>(seen));
        ASSERT_EQ(std::string(view(name)), std::string("U").append(std::to_string(seen)));
      }
    }
    stopCursor(cursor);
    EXPECT_EQ(cursor.window.data, nullptr);
  }
  // The window is the caller's, and still there.
  EXPECT_EQ(uploadKb(UserRecord{window.data + 2999 * kRecordSize}), 2999);
  unmapWindow(window);
  closeRecords(io, file);
}

// A window whose file vanished, and whether touching it faulted on this thread.
struct Touch {
  const unsigned char* byte;
  bool faulted = false;
};

void touchOnce(void* context) {
  const Touch& t = *static_cast<const Touch*>(context);
  volatile unsigned char v = *t.byte;
  (void)v;
}

void touchInVisit(void* context) {
  Touch& t = *static_cast<Touch*>(context);
  t.faulted = !visitMapped(touchOnce, &t);
}

TEST_F(Records, AVanishedPageCutsShortTheVisitOfTheThreadThatTouchedIt) {
  writeNumberedRecords("R.DAT");
  FileHandle handle;
  ASSERT_TRUE(ok(openFixedRegularFile("R.DAT", handle)));
  MappedWindow window;
  ASSERT_TRUE(ok(mapWindow(handle, 0, kMapAlignment * 3, window)));
  ASSERT_EQ(truncate("R.DAT", 0), 0);
  Touch vanished{window.data + kMapAlignment};
  ThreadHandle thread;
  ASSERT_TRUE(ok(startThread(touchInVisit, &vanished, thread)));
  joinThread(thread);
  EXPECT_TRUE(vanished.faulted);
  // The run's own thread still has visits of its own, and faults in them.
  const unsigned char here = 7;
  Touch kept{&here};
  touchInVisit(&kept);
  EXPECT_FALSE(kept.faulted);
  Touch again{window.data + 2 * kMapAlignment};
  touchInVisit(&again);
  EXPECT_TRUE(again.faulted);
  unmapWindow(window);
  (void)closeFile(handle);
}

}  // namespace
}  // namespace kiv
