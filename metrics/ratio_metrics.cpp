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

// Over a block, a quotient is worked out only for a user it would put above
// `above`: floor(n / d) > above, for d > 0, exactly when n >= (above + 1) * d,
// which takes a multiplication where the quotient takes a division, and most
// users of a large board are below the value a table takes.

void postCallPercents(const unsigned char* first, std::size_t stride, std::size_t count,
                      std::int32_t above, std::int32_t* values) {
  const std::uint64_t next = static_cast<std::uint64_t>(above) + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const UserRecord record{first + i * stride};
    const std::uint32_t c = calls(record);
    const std::uint32_t n = 100u * posts(record);
    values[i] = c != 0 && n >= next * c ? static_cast<std::int32_t>(n / c) : 0;
  }
}

void uploadDownloadRatios(const unsigned char* first, std::size_t stride, std::size_t count,
                          std::int32_t above, std::int32_t* values) {
  const std::int64_t next = std::int64_t{above} + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const UserRecord record{first + i * stride};
    const std::int32_t down = downloadKb(record);
    const std::int32_t up = uploadKb(record);
    values[i] = down > 0 && up >= next * down ? up / down : 0;
  }
}

}  // namespace kiv
