/*
 * Checks two rules that compute a whole-number ratio from a user record: posts per call as a
 * percentage, and uploads over downloads. apply builds the record's bytes from a fixture user and
 * runs one rule on them. A rule that returns false shows as nullopt, here for a divisor of zero
 * or, with downloads, below zero.
 */
#include "metrics/ratio_metrics.h"

#include <gtest/gtest.h>

#include <optional>

#include "run/metric_catalogue.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

std::optional<std::int32_t> apply(ValueRule rule, const test::FixtureUser& user) {
  // Kept in a named string so that the pointer given to record stays valid while the rule runs.
  const std::string bytes = test::userRecord(user);
  std::int32_t value = 0;
  const UserRecord record{reinterpret_cast<const unsigned char*>(bytes.data())};
  if (!rule(record, value)) return std::nullopt;
  return value;
}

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
  // 29/100 catches floating point: 0.29 * 100 in double falls just short of 29 and would truncate
  // to 28.
  for (const Case& k : cases) {
    test::FixtureUser user{"U"};
    user.posts = k.posts;
    user.calls = k.calls;
    EXPECT_EQ(apply(postCallPercent, user), k.expected) << k.posts << "/" << k.calls;
  }
}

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
  // -7/2 gives -3, not -4. 2147483646/2147483647 must give 0, though in float both round to the
  // same number.
  for (const Case& k : cases) {
    EXPECT_EQ(apply(uploadDownloadRatio, {"U", k.up, k.down}), k.expected) << k.up << "/" << k.down;
  }
}

}  // namespace
}  // namespace kiv
