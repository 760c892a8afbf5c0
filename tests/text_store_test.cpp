// Templates read once in a run: the text a store gives back is, byte for
// byte and mark for mark, what the file gives, however often it is read, and
// one too large for the store is read from its file each time, whole.
#include "core/text_store.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text_input.h"
#include "tests/io_fixture.h"

namespace kiv {
namespace {

using test::writeFile;

class TextStoring : public test::IoFixture {
 protected:
  // The whole text as it is read, with what the reader learns at its end.
  std::string readAll(TextIn& in) {
    std::string got;
    for (std::string_view ahead = peekText(io(), in); !ahead.empty(); ahead = peekText(io(), in)) {
      got += ahead;
      consumeText(in, ahead.size());
    }
    if (in.textAfterMark) got += "<after mark>";
    return got;
  }
  std::string throughStore(const std::string& name) {
    openStoredText(io(), *text, *store, name);
    std::string got = readAll(*text);
    closeText(io(), *text);
    return got;
  }
  std::string direct(const std::string& name) {
    openText(io(), *text, name);
    std::string got = readAll(*text);
    closeText(io(), *text);
    return got;
  }
  test::Made<TextIn> text;
  test::Made<TextStore> store;
};

TEST_F(TextStoring, GivesWhatTheFileGivesEachTime) {
  const std::string large(kTextStoreSize + 5000, 'x');
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"EMPTY.ANS", ""},
      {"PLAIN.ANS", "header\r\nsecond line\r\n"},
      {"MARK.ANS", "art\x1A\x1A"},
      {"AFTER.ANS", "art\x1Atrailing notes"},
      {"LARGE.ANS", large + "\x1A" + "z"},
  };
  for (const Case& c : cases) writeFile(c.name, c.bytes);
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(throughStore(c.name), direct(c.name)) << c.name << ", round " << round;
    }
  }
  EXPECT_EQ(throughStore("LARGE.ANS"), large + "<after mark>");
  // Changed on disk, a kept text stays as the run first read it; one too
  // large for the store is read anew.
  writeFile("PLAIN.ANS", "changed\r\n");
  writeFile("LARGE.ANS", "short now");
  EXPECT_EQ(throughStore("PLAIN.ANS"), "header\r\nsecond line\r\n");
  EXPECT_EQ(throughStore("LARGE.ANS"), "short now");
  EXPECT_EQ(console(), "");
}

TEST_F(TextStoring, AMissingTextFailsEachTime) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(openStoredTextIfPresent(io(), *text, *store, "NONE.ANS")) << round;
    EXPECT_FALSE(failed(io())) << round;
  }
  openStoredText(io(), *text, *store, "NONE.ANS");
  EXPECT_TRUE(failed(io()));
  EXPECT_EQ(store->count, 0);
}

// A store that is full keeps no more, yet gives each text whole.
TEST_F(TextStoring, AFullStoreStillGivesEveryText) {
  const std::string half(kTextStoreSize / 2 + 1, 'h');
  writeFile("ONE.ANS", half);
  writeFile("TWO.ANS", half);
  writeFile("SMALL.ANS", "small");
  EXPECT_EQ(throughStore("ONE.ANS"), half);
  EXPECT_EQ(throughStore("TWO.ANS"), half);
  EXPECT_EQ(throughStore("SMALL.ANS"), "small");
  EXPECT_EQ(throughStore("TWO.ANS"), half);
  EXPECT_EQ(store->count, 2);
}

}  // namespace
}  // namespace kiv
