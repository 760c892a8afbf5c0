#include "metrics/counter_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/ratio_metrics.h"
#include "tools/user_file_builder.h"

namespace kiv {
namespace {

std::int32_t valueOf(ValueRule rule, const test::FixtureUser& user) {
  const std::string bytes = test::userRecord(user);
  std::int32_t value = -12345;
  EXPECT_TRUE(rule(UserRecord{reinterpret_cast<const unsigned char*>(bytes.data())}, value));
  return value;
}

// Each counter is read at its own offset and width: the kilobytes as signed
// 32-bit numbers, calls and posts as unsigned 16-bit ones, whose top half
// stays positive.
TEST(CounterMetrics, EachStatisticIsItsCounterWhole) {
  struct Case {
    test::FixtureUser user;
    std::int32_t download, upload, posts, calls;
  } cases[] = {
      {{"U", 0, 0, 0, 0}, 0, 0, 0, 0},
      {{"U", 7, 11, 13, 17}, 11, 7, 17, 13},
      {{"U", -1, -2147483647 - 1, 32768, 65535}, -2147483647 - 1, -1, 65535, 32768},
      {{"U", 2147483647, 2147483647, 65535, 32767}, 2147483647, 2147483647, 32767, 65535},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(valueOf(downloadKbValue, k.user), k.download);
    EXPECT_EQ(valueOf(uploadKbValue, k.user), k.upload);
    EXPECT_EQ(valueOf(postsValue, k.user), k.posts);
    EXPECT_EQ(valueOf(callsValue, k.user), k.calls);
  }
}

// The block form gives each record's value in order, and 0 where the rule
// gives none.
TEST(CounterMetrics, ABlockRuleIsItsRuleForEachRecord) {
  const std::vector<test::FixtureUser> users = {
      {"A", 5, 9, 3, 0}, {"B", -4, 0, 65535, 8}, {"C", 0, 2147483647, 0, 1}, {"D", 6, 2, 4, 12}};
  std::string block;
  for (const test::FixtureUser& user : users) block += test::userRecord(user);
  const auto* first = reinterpret_cast<const unsigned char*>(block.data());
  struct Rule {
    BlockRule block;
    std::vector<std::int32_t> expected;
  } rules[] = {
      {downloadKbValues, {9, 0, 2147483647, 2}},
      {uploadKbValues, {5, -4, 0, 6}},
      {postsValues, {0, 8, 1, 12}},
      {callsValues, {3, 65535, 0, 4}},
      // No calls, or no downloads, give no value: 0 in the block.
      {postCallPercents, {0, 0, 0, 300}},
      {uploadDownloadRatios, {0, 0, 0, 3}},
  };
  for (const Rule& rule : rules) {
    std::vector<std::int32_t> values(users.size(), -1);
    rule.block(first, kRecordSize, users.size(), 0, values.data());
    EXPECT_EQ(values, rule.expected);
  }
}

}  // namespace
}  // namespace kiv
