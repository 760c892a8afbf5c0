#include <gtest/gtest.h>

#include "core/console_output.h"
#include "core/record_file.h"
#include "core/text_input.h"
#include "core/text_output.h"
#include "tests/run_fixture.h"

namespace kiv {
namespace {

using test::readFile;
using test::writeFile;

class TextIo : public test::RunFixture {};

std::string firstLine(IoState& io, TextIn& in, const std::string& bytes, LineEnds ends) {
  writeFile("T.TXT", bytes);
  openText(io, in, "T.TXT");
  LongText line;
  readLine(io, in, line, ends);
  closeText(io, in);
  return std::string(view(line));
}

TEST_F(TextIo, LineEnds) {
  struct Case {
    std::string bytes;
    LineEnds ends;
    std::string expected;
  } cases[] = {
      {"abc\r\ndef", LineEnds::CarriageReturn, "abc"},
      {"abc\rdef", LineEnds::CarriageReturn, "abc"},
      {"abc\ndef\r\nx", LineEnds::CarriageReturn, "abc\ndef"},
      {"abc\ndef", LineEnds::CarriageReturnOrLineFeed, "abc"},
      {"ab\x1A"
       "cd\r\n",
       LineEnds::CarriageReturn, "ab"},
      {"\x1A"
       "abc",
       LineEnds::CarriageReturn, ""},
      {"", LineEnds::CarriageReturn, ""},
      {"no end", LineEnds::CarriageReturn, "no end"},
      {std::string(300, 'x') + "\r\n", LineEnds::CarriageReturn, std::string(255, 'x')},
      {std::string(5000, 'y'), LineEnds::CarriageReturn, std::string(255, 'y')},
  };
  for (const Case& k : cases) {
    IoState& io = run().io;
    EXPECT_EQ(firstLine(io, run().text, k.bytes, k.ends), k.expected) << k.bytes;
    EXPECT_FALSE(failed(io));
  }
}

TEST_F(TextIo, ASecondLineFollowsALineEndAndItsLineFeed) {
  writeFile("T.TXT", "one\r\ntwo\rthree");
  IoState& io = run().io;
  openText(io, run().text, "T.TXT");
  LongText line;
  readLine(io, run().text, line, LineEnds::CarriageReturn);
  readLine(io, run().text, line, LineEnds::CarriageReturn);
  EXPECT_EQ(view(line), "two");
  readLine(io, run().text, line, LineEnds::CarriageReturn);
  EXPECT_EQ(view(line), "three");
  closeText(io, run().text);
}

TEST_F(TextIo, AfterTheFirstFailureReadsFindTheEndAndWritesAreDropped) {
  IoState& io = run().io;
  writeFile("T.TXT", "text\r\n");
  writeConsole(io, "before");
  openText(io, run().text, "MISSING.TXT");
  EXPECT_STREQ(describeFailure(io.ioError), "No such file or directory");
  closeText(io, run().text);  // closing a file that never opened fails too

  // The opening still happens; what it would read does not.
  EXPECT_EQ(firstLine(io, run().text, "text\r\n", LineEnds::CarriageReturn), "");
  writeConsole(io, "after");

  TextOut& out = run().bulletin.out;
  ASSERT_TRUE(ok(createOrTruncate("OUT.TXT", out.file)));
  assign(out.name, "OUT.TXT");
  writeText(io, out, "dropped");
  closeTextOut(io, out);

  EXPECT_EQ(console(), "before");
  EXPECT_EQ(readFile("OUT.TXT"), "");
  EXPECT_EQ(view(io.first.file), "MISSING.TXT");
  EXPECT_STREQ(describeFailure(io.first.failure), "No such file or directory");
  EXPECT_STREQ(describeFailure(io.ioError),
               "Bad file descriptor");  // the latest failure replaces the code
}

TEST_F(TextIo, TextWrittenBeforeAFailureStillReachesTheFile) {
  IoState& io = run().io;
  TextOut& out = run().bulletin.out;
  ASSERT_TRUE(ok(createOrTruncate("OUT.TXT", out.file)));
  assign(out.name, "OUT.TXT");
  writeText(io, out, "kept");
  openText(io, run().text, "MISSING.TXT");
  writeText(io, out, "dropped");
  closeTextOut(io, out);
  EXPECT_EQ(readFile("OUT.TXT"), "kept");
}

TEST_F(TextIo, AWriteFailureIsNotedWithTheFileName) {
  IoState& io = run().io;
  TextOut& out = run().bulletin.out;
  ASSERT_TRUE(ok(createOrTruncate("/dev/full", out.file)));
  assign(out.name, "/dev/full");
  writeText(io, out, std::string(100000, 'x'));
  closeTextOut(io, out);
  EXPECT_STREQ(describeFailure(io.first.failure), "No space left on device");
  EXPECT_EQ(view(io.first.file), "/dev/full");
}

TEST_F(TextIo, RecordsAreReadWholeAcrossBlocksAndWindows) {
  std::string bytes;
  // Appended rather than "U" + to_string(i), which gcc 12 at -O3 misreads as
  // an overlapping copy.
  for (int i = 0; i < 3000; ++i) {
    bytes += test::userRecord({std::string("U").append(std::to_string(i)), i});
  }
  bytes += "partial";
  writeFile("R.DAT", bytes);
  // Mapped, the records cross a window's end; read in blocks, a chunk's end.
  for (RecordReading reading : {RecordReading::Mapped, RecordReading::Blocks}) {
    freshRun();
    IoState& io = run().io;
    RecordFile& file = run().users;
    openRecords(io, file, "R.DAT", reading);
    EXPECT_EQ(recordCount(io, file), 3000u);
    int seen = 0;
    const unsigned char* first = nullptr;
    while (std::size_t n = readRecords(io, file, 3000u - static_cast<unsigned>(seen), first,
                                       Reason::ShrankUserFile)) {
      ASSERT_LE(n, kBlockRecords);
      for (std::size_t i = 0; i < n; ++i, ++seen) {
        ASSERT_EQ(uploadKb(UserRecord{first + i * kRecordSize}), seen);
      }
      if (seen == 3000) break;
    }
    EXPECT_EQ(seen, 3000);
    EXPECT_FALSE(failed(io));
    UserRecord record;
    EXPECT_FALSE(readRecord(io, file, record, Reason::ShrankUserFile));
    EXPECT_EQ(io.first.failure.reason, Reason::ShrankUserFile);
    EXPECT_EQ(file.cursor.reading, reading);
    closeRecords(io, file);
  }
}

}  // namespace
}  // namespace kiv
