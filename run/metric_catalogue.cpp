#include "metrics/counter_metrics.h"
#include "metrics/ratio_metrics.h"
#include "run/metric_spec.h"

namespace kiv {

const MetricSpec kPostCallPercentSpec = {"kivpcr", "posts per 100 calls", "KIVPCR", postCallPercent,
                                         ValueFormat::Narrow};
const MetricSpec kUploadDownloadRatioSpec = {"kivrat", "upload/download kilobyte ratio", "KIVRAT",
                                             uploadDownloadRatio, ValueFormat::Narrow};
const MetricSpec kDownloadKbSpec = {"kivdlk", "download kilobytes", "KIVDLK", downloadKbValue,
                                    ValueFormat::Wide};
const MetricSpec kUploadKbSpec = {"kivulk", "upload kilobytes", "KIVULK", uploadKbValue,
                                  ValueFormat::Wide};
const MetricSpec kPostsSpec = {"kivpst", "message posts", "KIVPST", postsValue,
                               ValueFormat::Narrow};
const MetricSpec kCallsSpec = {"kivcal", "calls", "KIVCAL", callsValue, ValueFormat::Narrow};
const MetricSpec kCallsThreeDigitSpec = {"kivcall", "calls (shown in three columns)", "KIVCALL",
                                         callsValue, ValueFormat::ThreeDigit};

}  // namespace kiv
