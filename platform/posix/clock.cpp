/*
 * Reads the calendar date in the local time zone, with a fixed fallback date.
 */
#include "platform/clock.h"

#include <ctime>

namespace kiv {

CalendarDate localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return CalendarDate{1970, 1, 1};
  // The C library counts years from 1900 and months from 0, so 124 and 0 become January 2024.
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace kiv
