/*
 * Checks the two ratio rules, posts per hundred calls and uploads over downloads, on single users
 * and then over a block of records. Fixture users become record bytes first, so the rules read
 * their fields from the record layout. The one-user rules, tested against worked values, then
 * serve as the measure for the block rules, which need to be exact only above a threshold.
 */
#include "metrics/ratio_metrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/metric_catalogue.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

// A rule that returns false becomes nullopt, which keeps "no value" apart from a value of 0. The
// bytes must outlive the call, since the record only points into them.
std::optional<std::int32_t> apply(ValueRule rule, const test::FixtureUser& user) {
  const std::string bytes = test::userRecord(user);
  std::int32_t value = 0;
  const UserRecord record{reinterpret_cast<const unsigned char*>(bytes.data())};
  if (!rule(record, value)) return std::nullopt;
  return value;
}

// The result is posts * 100 / calls, cut to a whole number: 2 of 3 gives 66. For 29 of 100,
// floating point would make 0.29 * 100 fall just short of 29 and cut it to 28.
TEST(RatioMetrics, PostCallPercentIsExact) {
  struct Case {
    std::uint16_t posts, calls;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {0, 0, std::nullopt}, {5, 0, std::nullopt}, {0, 7, 0},          {1, 101, 0},
      {1, 100, 1},          {1, 3, 33},           {2, 3, 66},         {29, 100, 29},
      {21, 5, 420},         {23, 5, 460},         {40000, 50000, 80}, {65535, 65535, 100},
      {327, 1, 32700},      {328, 1, 32800},      {655, 1, 65500},    {65535, 1, 6553500},
  };
  for (const Case& k : cases) {
    test::FixtureUser user{"U"};
    user.posts = k.posts;
    user.calls = k.calls;
    EXPECT_EQ(apply(postCallPercent, user), k.expected) << k.posts << "/" << k.calls;
  }
}

// -7 over 2 gives -3, where rounding down would give -4. A download of zero or below has no value,
// so the smallest int32 is not divided by -1, which would overflow.
TEST(RatioMetrics, UploadDownloadRatioTruncatesTowardZero) {
  struct Case {
    std::int32_t up, down;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {500, 0, std::nullopt},
      {500, -3, std::nullopt},
      {0, 10, 0},
      {9, 10, 0},
      {10, 10, 1},
      {7, 2, 3},
      {-7, 2, -3},
      {3000000, 1000, 3000},
      {65537, 1, 65537},
      {2147483647, 1, 2147483647},
      {-2147483647 - 1, 1, -2147483647 - 1},
      {2147483646, 2147483647, 0},
      {2147483647, 2147483647, 1},
      {1073741823, 1073741824, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(apply(uploadDownloadRatio, {"U", k.up, k.down}), k.expected) << k.up << "/" << k.down;
  }
}

// Over a block, each user's value is exact wherever it is above the value
// asked above, the edge included, and never put above it where it is not.
TEST(RatioMetrics, ABlockGivesEveryValueAboveWhatItIsAskedAbove) {
  const std::vector<test::FixtureUser> users = {
      {"A", 0, 0, 3, 1},    {"B", 0, 0, 100, 29},
      {"C", 0, 0, 5, 21},   {"D", 0, 0, 1, 65535},
      {"E", 0, 0, 0, 9},    {"F", 7, 2},
      {"G", -7, 2},         {"H", 3000000, 1000},
      {"I", 2147483647, 1}, {"J", 2147483647, 2147483647},
      {"K", 500, 0},        {"L", 9, 10},
  };
  std::string block;
  for (const test::FixtureUser& user : users) block += test::userRecord(user);
  const auto* first = reinterpret_cast<const unsigned char*>(block.data());
  struct Rule {
    ValueRule one;
    BlockRule block;
  } rules[] = {{postCallPercent, postCallPercents}, {uploadDownloadRatio, uploadDownloadRatios}};
  for (const Rule& rule : rules) {
    for (const test::FixtureUser& user : users) {
      const std::int32_t exact = apply(rule.one, user).value_or(0);
      // Just below the value, at it, and above it.
      for (const std::int64_t asked : {std::int64_t{exact} - 1, std::int64_t{exact},
                                       std::int64_t{exact} + 1, std::int64_t{0}}) {
        // The largest value plus one is formed in 64 bits and skipped here, as are thresholds
        // below zero, such as those from G's -3.
        if (asked < 0 || asked > INT32_MAX) continue;
        const auto above = static_cast<std::int32_t>(asked);
        std::vector<std::int32_t> values(users.size(), -1);
        rule.block(first, kRecordSize, users.size(), above, values.data());
        for (std::size_t i = 0; i < users.size(); ++i) {
          const std::int32_t expected = apply(rule.one, users[i]).value_or(0);
          if (expected > above) {
            EXPECT_EQ(values[i], expected) << users[i].name << " above " << above;
          } else {
            // Asked above 29, the rule may give B's 29 as anything up to 29, because such a value
            // does not count as above.
            EXPECT_LE(values[i], above) << users[i].name << " above " << above;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kiv
