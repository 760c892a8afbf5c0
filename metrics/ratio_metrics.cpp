/*
 * Divides one counter of a user record by another, returning false and leaving value untouched
 * when the divisor is unusable; the block forms apply the same functions through applyToBlock.
 */
#include "metrics/ratio_metrics.h"

namespace kiv {

bool postCallPercent(UserRecord record, std::int32_t& value) {
  const std::uint32_t c = calls(record);
  if (c == 0) return false;
  // Multiplying before dividing keeps the percentage: 3 posts in 7 calls give 300 / 7 = 42, not 0.
  value = static_cast<std::int32_t>(100u * posts(record) / c);
  return true;
}

bool uploadDownloadRatio(UserRecord record, std::int32_t& value) {
  const std::int32_t down = downloadKb(record);
  if (down <= 0) return false;
  // A positive divisor: no quotient can overflow, and C++ truncates toward zero.
  value = uploadKb(record) / down;
  return true;
}

void postCallPercents(const unsigned char* first, std::size_t count, std::int32_t* values) {
  applyToBlock<postCallPercent>(first, count, values);
}

void uploadDownloadRatios(const unsigned char* first, std::size_t count, std::int32_t* values) {
  applyToBlock<uploadDownloadRatio>(first, count, values);
}

}  // namespace kiv
