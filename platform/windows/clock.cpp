/*
 * Takes today's date from the system's local time, not UTC.
 */
#include "platform/clock.h"

#include <windows.h>

namespace kiv {

CalendarDate localDate() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  return CalendarDate{local.wYear, local.wMonth, local.wDay};
}

}  // namespace kiv
