// The calendar date of the host's clock, in its local time.
#pragma once

namespace kiv {

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

// Today's date in the system's local time, its time zone and daylight saving
// time included.
CalendarDate localDate();

}  // namespace kiv
