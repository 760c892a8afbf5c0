// The two statistics computed from a pair of counters, exactly, in integers.
#pragma once

#include <cstdint>

#include "core/user_record.h"

namespace kiv {

// Posts per 100 calls, floor(100 * posts / calls); no value when calls is 0.
// At most 6,553,500, which the 32-bit value holds.
bool postCallPercent(UserRecord record, std::int32_t& value);
// uploadKb / downloadKb, truncated toward zero; no value unless downloadKb > 0.
bool uploadDownloadRatio(UserRecord record, std::int32_t& value);

// The same rules over a block of users (see BlockRule).
void postCallPercents(const unsigned char* first, std::size_t stride, std::size_t count,
                      std::int32_t above, std::int32_t* values);
void uploadDownloadRatios(const unsigned char* first, std::size_t stride, std::size_t count,
                          std::int32_t above, std::int32_t* values);

}  // namespace kiv
