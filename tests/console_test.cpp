/*
 * Checks the console layer from the single byte up to the queue. The first tests translate bytes
 * alone, into UTF-8 glyphs or into ASCII for other locales; the later ones write through a console
 * opened on a pipe, a file or no file and compare what arrives. Output is complete only after a
 * flush or a close, so each test that reads it back does one of these first.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/temp_dir.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

// Three bytes are enough for a glyph here: 0xB3 becomes U+2502, which takes three in UTF-8, and
// 0x81 becomes U+00FC, which takes two.
std::string translated(unsigned char byte, bool utf8) {
  unsigned char out[3];
  const std::size_t n = translateConsoleByte(byte, utf8, out);
  return std::string(reinterpret_cast<char*>(out), n);
}

TEST(Console, Utf8ShowsTheCodePage437Glyph) {
  struct Case {
    unsigned char byte;
    const char* expected;
  } cases[] = {
      {0xFA, "\u00B7"}, {0x81, "\u00FC"}, {0x1B, "\u2190"}, {0x01, "\u263A"},
      {0x7F, "\u2302"}, {0xB3, "\u2502"}, {0xDB, "\u2588"}, {0xFF, "\u00A0"},
      {0x41, "A"},      {0x20, " "},      {0x7E, "~"},      {0x9B, "\u00A2"},
      {0x0D, "\r"},     {0x0A, "\n"},     {0x08, "\b"},     {0x07, "\a"},
  };
  for (const Case& k : cases) EXPECT_EQ(translated(k.byte, true), k.expected) << int(k.byte);
}

TEST(Console, OtherLocalesPassPrintableAsciiAndTheFourControls) {
  for (int b = 0; b < 0x80; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const bool passes =
        (b >= 0x20 && b <= 0x7E) || b == 0x0D || b == 0x0A || b == 0x08 || b == 0x07;
    EXPECT_EQ(translated(byte, false), passes ? std::string(1, static_cast<char>(b)) : "?") << b;
  }
}

TEST(Console, OtherLocalesShowTheUpperHalfAsAsciiLookAlikes) {
  struct Case {
    unsigned char byte;
    char expected;
  } cases[] = {
      {0xF9, '.'}, {0xFA, '.'}, {0xC4, '-'}, {0xCD, '-'}, {0xB3, '|'}, {0xBA, '|'},
      {0xDA, '+'}, {0xC5, '+'}, {0xBC, '+'}, {0xB0, '#'}, {0xDB, '#'}, {0xDF, '#'},
      {0x80, 'C'}, {0x81, 'u'}, {0x8E, 'A'}, {0x90, 'E'}, {0xA4, 'n'}, {0xA5, 'N'},
      {0x98, 'y'}, {0x9B, '?'}, {0xE1, '?'}, {0xE3, '?'}, {0xFE, '?'}, {0xFF, '?'},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(translated(k.byte, false), std::string(1, k.expected)) << int(k.byte);
  }
  // The table above samples the upper half; this loop holds all 128 bytes of it to one printable
  // ASCII character each.
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string s = translated(static_cast<unsigned char>(b), false);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0] >= 0x20 && s[0] <= 0x7E) << b;
  }
}

TEST(Console, EveryUtf8FormIsOneGlyphWithoutControls) {
  for (int b = 0; b < 256; ++b) {
    // These four controls pass through as themselves, so they are the exceptions to the rule
    // checked below.
    if (b == 0x0D || b == 0x0A || b == 0x08 || b == 0x07) continue;
    const std::string s = translated(static_cast<unsigned char>(b), true);
    ASSERT_FALSE(s.empty());
    for (char c : s) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << b;
  }
}

TEST(Console, TheFirstWriteShowsAtOnceAndTheRestByTheFlush) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Console console;
  openConsoleOn(console, FileHandle{fds[1]}, false);
  ASSERT_TRUE(ok(consoleWrite(console, "CALCULATING", 11)));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ok(consoleWrite(console, ".", 1)));
  ASSERT_TRUE(ok(flushConsole(console)));
  char buffer[2048];
  // One read is enough: after the flush all 11 + 1000 = 1011 bytes wait in the pipe, fewer than
  // the buffer takes.
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "CALCULATING" + std::string(1000, '.'));
  close(fds[0]);
  close(fds[1]);
}

// Many times what the queue holds, in forms of one to three bytes, and more
// after it: every byte arrives in order, however the full queue is drained.
TEST(Console, WritesLongerThanTheQueueArriveWhole) {
  std::string text;
  // As 7 and 256 share no factor, any 256 steps in a row yield all byte values once, starting 0,
  // 7, 14, so glyphs of different lengths meet the queue's end.
  for (std::size_t i = 0; text.size() < 3 * kConsoleBufferSize; ++i) {
    text += static_cast<char>(i * 7 % 256);
  }
  for (const bool utf8 : {true, false}) {
    test::TempDir dir;
    FileHandle file;
    ASSERT_TRUE(ok(createOrTruncate(dir.file("console"), file)));
    // Both passes use this one object, so opening it again must leave nothing over from the first.
    static Console console;
    openConsoleOn(console, file, utf8);
    ASSERT_TRUE(ok(consoleWrite(console, text.data(), text.size())));
    ASSERT_TRUE(ok(consoleWrite(console, "\xC4\xDB", 2)));
    ASSERT_TRUE(ok(closeConsole(console)));
    ASSERT_TRUE(ok(closeFile(file)));
    std::string expected;
    // The expected text is translated byte by byte without a queue, so a difference points to the
    // queueing and not to the glyph tables.
    for (const char c : text + "\xC4\xDB")
      expected += translated(static_cast<unsigned char>(c), utf8);
    EXPECT_TRUE(test::readFile(dir.file("console")) == expected) << "utf8 " << utf8;
  }
}

TEST(Console, ADiscardedConsoleIsNoFailure) {
  Console console;
  openConsoleOn(console, kNoFile, false);
  EXPECT_TRUE(ok(consoleWrite(console, "x", 1)));
  EXPECT_TRUE(ok(flushConsole(console)));
  EXPECT_TRUE(ok(closeConsole(console)));
}

}  // namespace
}  // namespace kiv
