/*
 * Checks reading and writing of text files through one IoState, which the console, the input and
 * the output share. The first failure noted there stays in force: from then on reads find the end
 * and writes are dropped, so a caller may go on to its closing calls and look at the state once.
 * The output file is created directly and its name set by hand, as that name is what a failure is
 * reported under.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "core/console_output.h"
#include "core/text_input.h"
#include "core/text_output.h"
#include "tests/io_fixture.h"

namespace kiv {
namespace {

using test::readFile;
using test::writeFile;

class TextIo : public test::IoFixture {
 protected:
  test::Made<TextIn> text;
  test::Made<TextOut> written;
};

// Returns one line at most, cut to the 255 characters a LongText holds. A failure shows only in
// `io`, so the caller has to look there.
std::string firstLine(IoState& io, TextIn& in, const std::string& bytes, LineEnds ends) {
  writeFile("T.TXT", bytes);
  openText(io, in, "T.TXT");
  LongText line;
  readLine(io, in, line, ends);
  closeText(io, in);
  return std::string(view(line));
}

TEST_F(TextIo, LineEnds) {
  // A lone line feed is plain text unless the case's ends include it, and \x1A ends the text even
  // in mid-line. The literals are split after \x1A because a hex escape would take in the letters
  // that follow as more digits.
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
    EXPECT_EQ(firstLine(io(), *text, k.bytes, k.ends), k.expected) << k.bytes;
    // Neither a missing line end nor a cut line counts as a failure. One would also carry over to
    // the later cases, which share this state.
    EXPECT_FALSE(failed(io()));
  }
}

TEST_F(TextIo, ASecondLineFollowsALineEndAndItsLineFeed) {
  writeFile("T.TXT", "one\r\ntwo\rthree");
  IoState& io = this->io();
  openText(io, *text, "T.TXT");
  LongText line;
  readLine(io, *text, line, LineEnds::CarriageReturn);
  // The line feed after "one\r" must be skipped, or this line would begin with it; after "two\r"
  // there is none, and "three" must keep its t.
  readLine(io, *text, line, LineEnds::CarriageReturn);
  EXPECT_EQ(view(line), "two");
  readLine(io, *text, line, LineEnds::CarriageReturn);
  EXPECT_EQ(view(line), "three");
  closeText(io, *text);
}

TEST_F(TextIo, AfterTheFirstFailureReadsFindTheEndAndWritesAreDropped) {
  IoState& io = this->io();
  writeFile("T.TXT", "text\r\n");
  writeConsole(io, "before");
  openText(io, *text, "MISSING.TXT");
  EXPECT_STREQ(describeStatus(io.latest), "No such file or directory");
  closeText(io, *text);  // closing a file that never opened fails too

  // The opening still happens; what it would read does not.
  EXPECT_EQ(firstLine(io, *text, "text\r\n", LineEnds::CarriageReturn), "");
  writeConsole(io, "after");

  TextOut& out = *written;
  // Creating the file does not go through `io`, so it works despite the failure; the file is
  // there, and stays empty because the write is dropped.
  ASSERT_TRUE(ok(createOrTruncate("OUT.TXT", out.file)));
  assign(out.name, "OUT.TXT");
  writeText(io, out, "dropped");
  closeTextOut(io, out);

  EXPECT_EQ(console(), "before");
  EXPECT_EQ(readFile("OUT.TXT"), "");
  EXPECT_EQ(view(io.first.file), "MISSING.TXT");
  EXPECT_EQ(view(io.first.reason), "No such file or directory");
  EXPECT_STREQ(describeStatus(io.latest),
               "Bad file descriptor");  // the latest failure replaces the code
}

TEST_F(TextIo, TextWrittenBeforeAFailureStillReachesTheFile) {
  IoState& io = this->io();
  TextOut& out = *written;
  ASSERT_TRUE(ok(createOrTruncate("OUT.TXT", out.file)));
  assign(out.name, "OUT.TXT");
  writeText(io, out, "kept");
  openText(io, *text, "MISSING.TXT");
  // Only text handed over after the failure is lost; the close must still bring "kept" to the
  // file.
  writeText(io, out, "dropped");
  closeTextOut(io, out);
  EXPECT_EQ(readFile("OUT.TXT"), "kept");
}

TEST_F(TextIo, AWriteFailureIsNotedWithTheFileName) {
  IoState& io = this->io();
  TextOut& out = *written;
  // Linux opens this device without complaint but refuses each write for lack of space, so the
  // failure comes from the writing.
  ASSERT_TRUE(ok(createOrTruncate("/dev/full", out.file)));
  assign(out.name, "/dev/full");
  writeText(io, out, std::string(100000, 'x'));
  closeTextOut(io, out);
  EXPECT_EQ(view(io.first.reason), "No space left on device");
  EXPECT_EQ(view(io.first.file), "/dev/full");
}

}  // namespace
}  // namespace kiv
