/*
 * Defines one constant MetricSpec per program, tying its name and template stem to the function
 * that computes its statistic and to the format of its values. findProgram turns the name in a job
 * line into a pointer to one of these, and the run then reads everything particular to the program
 * through that pointer.
 */
#include "run/metric_catalogue.h"

#include "metrics/counter_metrics.h"
#include "metrics/ratio_metrics.h"
#include "platform/letter_case.h"

namespace kiv {

const MetricSpec kPostCallPercentSpec = {"kivpcr", "posts per 100 calls", "KIVPCR",
                                         postCallPercents, ValueFormat::Narrow};
const MetricSpec kUploadDownloadRatioSpec = {"kivrat", "upload/download kilobyte ratio", "KIVRAT",
                                             uploadDownloadRatios, ValueFormat::Narrow};
const MetricSpec kDownloadKbSpec = {"kivdlk", "download kilobytes", "KIVDLK", downloadKbValues,
                                    ValueFormat::Wide};
const MetricSpec kUploadKbSpec = {"kivulk", "upload kilobytes", "KIVULK", uploadKbValues,
                                  ValueFormat::Wide};
const MetricSpec kPostsSpec = {"kivpst", "message posts", "KIVPST", postsValues,
                               ValueFormat::Narrow};
const MetricSpec kCallsSpec = {"kivcal", "calls", "KIVCAL", callsValues, ValueFormat::Narrow};
// Shares callsValues with kCallsSpec, so both rank alike and differ in how values are shown. The
// last field gives measureOf a plain "calls", without the title's remark on columns.
const MetricSpec kCallsThreeDigitSpec = {"kivcall",   "calls (shown in three columns)", "KIVCALL",
                                         callsValues, ValueFormat::ThreeDigit,          "calls"};

const MetricSpec* const kCatalogue[kCatalogueSize] = {
    &kPostCallPercentSpec, &kUploadDownloadRatioSpec, &kDownloadKbSpec, &kUploadKbSpec, &kPostsSpec,
    &kCallsSpec,           &kCallsThreeDigitSpec};

// The result points to a static object, so a Job can keep it for the whole run. Callers must test
// for nullptr, as parseJobLine does for its "unknown program" reason.
const MetricSpec* findProgram(std::string_view name) {
  for (const MetricSpec* spec : kCatalogue) {
    if (sameIgnoringCase(spec->program, name)) return spec;
  }
  return nullptr;
}

}  // namespace kiv
