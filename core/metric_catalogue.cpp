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
  value = posts(record);
  return true;
}

bool callsRule(UserRecord record, std::int32_t& value) {
  value = calls(record);
  return true;
}

}  // namespace

const MetricSpec kPostCallPercentSpec = {"kivpcr", "KIVPCR", postCallPercent, ValueFormat::Narrow};
const MetricSpec kUploadDownloadRatioSpec = {"kivrat", "KIVRAT", uploadDownloadRatio,
                                             ValueFormat::Narrow};
const MetricSpec kDownloadKbSpec = {"kivdlk", "KIVDLK", downloadKbRule, ValueFormat::Wide};
const MetricSpec kUploadKbSpec = {"kivulk", "KIVULK", uploadKbRule, ValueFormat::Wide};
const MetricSpec kPostsSpec = {"kivpst", "KIVPST", postsRule, ValueFormat::Narrow};
const MetricSpec kCallsSpec = {"kivcal", "KIVCAL", callsRule, ValueFormat::Narrow};
const MetricSpec kCallsThreeDigitSpec = {"kivcall", "KIVCALL", callsRule, ValueFormat::ThreeDigit};

}  // namespace kiv
