#include "bulletin/line_template.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

// '_' stands for a space in templates, names and expected lines.
std::string spaced(std::string s) {
  for (char& c : s) c = c == '_' ? ' ' : c;
  return s;
}

std::string expand(const std::string& lineTemplate, int rank, const std::string& name,
                   std::int32_t value, ValueFormat format = ValueFormat::Narrow) {
  RankEntry entry;
  assign(entry.name, spaced(name));
  entry.value = value;
  const LongText t = makeText<kLongTextCapacity>(spaced(lineTemplate));
  std::string s(view(expandLineTemplate(t, rank, entry, format)));
  for (char& c : s) c = c == ' ' ? '_' : c;
  return s;
}

struct Case {
  const char* lineTemplate;
  int rank;
  const char* name;
  std::int32_t value;
  ValueFormat format;
  const char* expected;
};

constexpr const char* kExample = "!_@{________}............#";

TEST(LineTemplate, WorkedExample) {
  const Case cases[] = {
      {kExample, 1, "ANN_LEE", 1234, ValueFormat::Narrow, "1_ANN_LEE{________}......1234_____"},
      {kExample, 12, "BO", 42, ValueFormat::Narrow, "12BO{________}..........._42____"},
      {kExample, 13, "", 0, ValueFormat::Narrow, "13{________}}............__0___"},
      // Characters of a name are never placeholders.
      {kExample, 2, "#1_FAN", 42, ValueFormat::Narrow, "2_#1_FAN{________}......._42____"},
      {kExample, 3, "A!B", 5, ValueFormat::Narrow, "3_A!B{________}..........__5___"},
      {kExample, 1, "ANN_LEE", 1234567, ValueFormat::Wide,
       "1_ANN_LEE{________}......1234567_________"},
      {kExample, 1, "ANN_LEE", 105, ValueFormat::ThreeDigit, "1_ANN_LEE{________}......105"},
      {"!:@{________}.....#...!", 1, "AL", 7, ValueFormat::Narrow, "1_AL{________}....__7___...!"},
  };
  for (const Case& k : cases) {
    const std::string line = expand(k.lineTemplate, k.rank, k.name, k.value, k.format);
    EXPECT_EQ(line, k.expected) << k.lineTemplate << " rank " << k.rank;
  }
  EXPECT_EQ(expand(kExample, 1, "ANN_LEE", 1234).size(), 34u);
  EXPECT_EQ(expand(kExample, 13, "", 0).size(), 31u);
}

TEST(LineTemplate, EditingRules) {
  const Case cases[] = {
      // The rank takes the '!' and the position after it.
      {"!|", 9, "", 0, ValueFormat::Narrow, "9_"},
      {"!|", 10, "", 0, ValueFormat::Narrow, "10"},
      {"!|", 99, "", 0, ValueFormat::Narrow, "99"},
      {"!|", 100, "", 0, ValueFormat::Narrow, "00"},
      {"ab!", 7, "", 0, ValueFormat::Narrow, "ab7"},
      {"ab!", 12, "", 0, ValueFormat::Narrow, "ab1"},
      {"!@", 5, "JO", 0, ValueFormat::Narrow, "5_"},
      {"!#", 12, "", 9, ValueFormat::Narrow, "12"},
      // A name eats the n - 1 characters after the 10 it carries.
      {"@0123456789abcdef", 1, "XYZ", 0, ValueFormat::Narrow, "XYZ0123456789cdef"},
      {"x@", 1, "JOE", 0, ValueFormat::Narrow, "xJ"},
      // An empty name: the carried characters move left and the last stays.
      {"@0123456789ab", 1, "", 0, ValueFormat::Narrow, "01234567899ab"},
      {"@abc", 1, "", 0, ValueFormat::Narrow, "abcc"},
      {"@", 1, "", 0, ValueFormat::Narrow, "@"},
      {"@#...", 1, "", 3, ValueFormat::Narrow, "__3___...."},
      // Carried template characters are still placeholders where they land.
      {"@!..........", 3, "JO", 0, ValueFormat::Narrow, "JO3_........"},
      {"@..........__#", 1, "N@M", 4, ValueFormat::Narrow, "N@M..........__4___"},
      // Only positions up to the template's own length are examined.
      {"##", 1, "", 7, ValueFormat::Narrow, "__7___#"},
      {"#!", 4, "", 7, ValueFormat::Narrow, "__7___!"},
      {"", 1, "X", 1, ValueFormat::Narrow, ""},
      {"plain_text", 4, "X", 1, ValueFormat::Narrow, "plain_text"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(expand(k.lineTemplate, k.rank, k.name, k.value, k.format), k.expected)
        << k.lineTemplate << " rank " << k.rank << " name " << k.name;
  }
}

TEST(LineTemplate, TheLineNeverPassesPosition255) {
  const std::string x250(250, 'x');
  EXPECT_EQ(expand("#" + x250, 1, "", 7), "__7___" + std::string(249, 'x'));
  EXPECT_EQ(expand(x250 + "@abc", 1, "0123456789", 0), x250 + "0123");
  EXPECT_EQ(expand(std::string(254, 'x') + "!", 12, "", 0), std::string(254, 'x') + "1");
  EXPECT_EQ(expand(std::string(200, '#'), 1, "", 2147483647, ValueFormat::Wide).size(), 255u);
}

TEST(LineTemplate, TheRoomForANameIsTheFillerAfterTheCarriedCharacters) {
  const struct {
    const char* lineTemplate;
    int room;
  } cases[] = {
      {kExample, 13},
      {"@0123456789", 1},
      {"@0123", 1},
      {"@", 1},
      {"@0123456789.", 2},
      {"@0123456789...\x1b[0m", 4},
      {"@0123456789..!", 3},
      {"@0123456789..#..", 3},
      {"@0123456789..@", 1},  // the second '@' has none
      {"@0123456789......__@abcdefghij..", 3},
      // Carried characters move; only what follows them is overwritten.
      {"@\x1b[1;37m###......", 7},
      // An '@' that the rank overwrites shows no name; "!!" is one rank.
      {"!@0123456789...", kAnyNameFits},
      {"!!@0123456789...", 4},
      {"no_name_here_#", kAnyNameFits},
      {"", kAnyNameFits},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(nameRoom(makeText<kLongTextCapacity>(spaced(k.lineTemplate))), k.room)
        << k.lineTemplate;
  }
}

// The room is the boundary that the expansion shows: a name as long as the
// room leaves every character after the filler in place, one more does not.
TEST(LineTemplate, ANameAsLongAsTheRoomKeepsWhatFollowsTheFiller) {
  for (const char* t : {"!_@{________}....#", "@0123456789....\x1b[0m", "@0123456789..!|"}) {
    const LongText lineTemplate = makeText<kLongTextCapacity>(spaced(t));
    const int room = nameRoom(lineTemplate);
    const std::string tail(
        view(lineTemplate).substr(view(lineTemplate).find_first_of("#!\x1b", 3)));
    RankEntry entry;
    entry.value = 0;
    assign(entry.name, std::string(static_cast<std::size_t>(room), 'N'));
    const std::string fits(
        view(expandLineTemplate(lineTemplate, 1, entry, ValueFormat::ThreeDigit)));
    assign(entry.name, std::string(static_cast<std::size_t>(room + 1), 'N'));
    const std::string over(
        view(expandLineTemplate(lineTemplate, 1, entry, ValueFormat::ThreeDigit)));
    const std::string shown = tail[0] == '#' ? "  0" : tail[0] == '!' ? "1_" : tail;
    EXPECT_EQ(fits.substr(fits.size() - shown.size()), spaced(shown)) << t;
    EXPECT_NE(over.substr(over.size() - shown.size()), spaced(shown)) << t;
  }
}

}  // namespace
}  // namespace kiv
