// What a program says of itself when asked with --help or --version.
#pragma once

#include <cstddef>
#include <string_view>

#include "run/metric_catalogue.h"

namespace kiv {

inline constexpr std::size_t kUsageTextSize = 3072;

struct UsageText {
  char text[kUsageTextSize];
  std::size_t length = 0;
};

UsageText usageText(const MetricSpec& spec);
UsageText versionText(const MetricSpec& spec);
// The same for kiv, which runs the job list.
UsageText jobsUsageText();
UsageText jobsVersionText();

}  // namespace kiv
