// The metric catalogue: each program is the shared run plus one MetricSpec.
#pragma once

#include <cstdint>
#include <string_view>

#include "bulletin/value_field.h"
#include "core/user_record.h"

namespace kiv {

struct MetricSpec {
  std::string_view program;  // the program's name, for diagnostics
  std::string_view title;    // what it ranks by, for its usage text
  // Names the templates: stem + "1.ANS" (header), "2.ANS" (line), "3.ANS"
  // (footer) and "4.ANS" (a rank that no user fills).
  std::string_view stem;
  BlockRule blockRule;  // the statistic over a block of users, for the scan
  ValueFormat valueFormat;
  // What a value counts, where the title says more than that (a web page's
  // table names its list by it); empty: the title.
  std::string_view measure = {};
};

inline std::string_view measureOf(const MetricSpec& spec) {
  return spec.measure.empty() ? spec.title : spec.measure;
}

extern const MetricSpec kPostCallPercentSpec;      // kivpcr
extern const MetricSpec kUploadDownloadRatioSpec;  // kivrat
extern const MetricSpec kDownloadKbSpec;           // kivdlk
extern const MetricSpec kUploadKbSpec;             // kivulk
extern const MetricSpec kPostsSpec;                // kivpst
extern const MetricSpec kCallsSpec;                // kivcal
extern const MetricSpec kCallsThreeDigitSpec;      // kivcall

inline constexpr int kCatalogueSize = 7;
// The seven programs, in the order the manual lists them.
extern const MetricSpec* const kCatalogue[kCatalogueSize];

// The program of that name, letters compared regardless of case; none when
// no program has it.
const MetricSpec* findProgram(std::string_view name);

}  // namespace kiv
