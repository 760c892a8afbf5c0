/*
 * Defines the metric specifications, each tying its names and a value format to the rule that
 * works out a user's value from the record. The counter rules are written here and read one field
 * each; the two ratio rules come from metrics/ratio_metrics.h.
 */
#include "core/metric_spec.h"
#include "metrics/ratio_metrics.h"

namespace kiv {

namespace {

// The counter rules always yield a value. Every value is a signed 32-bit
// number, so the 16-bit counters keep their whole unsigned range.
bool downloadKbRule(UserRecord record, std::int32_t& value) {
  value = downloadKb(record);
  return true;
}

bool uploadKbRule(UserRecord record, std::int32_t& value) {
  value = uploadKb(record);
  return true;
}

bool postsRule(UserRecord record, std::int32_t& value) {
  // A count of 40000 widens to 40000; as a signed 16-bit number it would be -25536.
  value = posts(record);
  return true;
}

bool callsRule(UserRecord record, std::int32_t& value) {
  value = calls(record);
  return true;
}

}  // namespace

// A const at namespace scope is local to its file unless an extern declaration comes before it.
const MetricSpec kPostCallPercentSpec = {"kivpcr", "posts per 100 calls", "KIVPCR", postCallPercent,
                                         ValueFormat::Narrow};
const MetricSpec kUploadDownloadRatioSpec = {"kivrat", "upload/download kilobyte ratio", "KIVRAT",
                                             uploadDownloadRatio, ValueFormat::Narrow};
const MetricSpec kDownloadKbSpec = {"kivdlk", "download kilobytes", "KIVDLK", downloadKbRule,
                                    ValueFormat::Wide};
const MetricSpec kUploadKbSpec = {"kivulk", "upload kilobytes", "KIVULK", uploadKbRule,
                                  ValueFormat::Wide};
const MetricSpec kPostsSpec = {"kivpst", "message posts", "KIVPST", postsRule, ValueFormat::Narrow};
const MetricSpec kCallsSpec = {"kivcal", "calls", "KIVCAL", callsRule, ValueFormat::Narrow};
// Shares callsRule with kivcal, so both give a user the same value.
const MetricSpec kCallsThreeDigitSpec = {"kivcall", "calls (shown in three columns)", "KIVCALL",
                                         callsRule, ValueFormat::ThreeDigit};

}  // namespace kiv
