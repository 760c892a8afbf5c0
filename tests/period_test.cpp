// The periods: their names, the dates of --date, and where each period of a
// date begins, checked against the standard library's own calendar.
#include "core/period.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kiv::test {
namespace {

// Gives a date as its ten characters, such as 2025-01-31, so that dates compare and print as text.
// The buffer has no room for a terminating null, hence the explicit length: without it the string
// would be read past the array.
std::string shown(CalendarDate date) {
  char text[10];
  formatDate(date, text);
  return std::string(text, sizeof text);
}

TEST(Period, Names) {
  // Rows with good false leave kind and last at their defaults, which are not compared. The
  // accepted rows mix upper and lower case; the refused ones include a bare prefix, a doubled one,
  // and a space inside or after the name.
  struct Case {
    const char* name;
    bool good;
    PeriodKind kind = PeriodKind::None;
    bool last = false;
  } cases[] = {
      {"day", true, PeriodKind::Day, false},
      {"WEEK", true, PeriodKind::Week, false},
      {"Month", true, PeriodKind::Month, false},
      {"year", true, PeriodKind::Year, false},
      {"lastday", true, PeriodKind::Day, true},
      {"LastWeek", true, PeriodKind::Week, true},
      {"LASTMONTH", true, PeriodKind::Month, true},
      {"lastyear", true, PeriodKind::Year, true},
      {"last", false},
      {"", false},
      {"months", false},
      {"last month", false},
      {"lastlastday", false},
      {"fortnight", false},
      {"all", false},
      {"day ", false},
  };
  for (const Case& k : cases) {
    PeriodChoice choice;
    EXPECT_EQ(parsePeriod(k.name, choice), k.good) << k.name;
    if (!k.good) continue;
    EXPECT_EQ(choice.kind, k.kind) << k.name;
    EXPECT_EQ(choice.last, k.last) << k.name;
  }
  EXPECT_EQ(periodName(PeriodKind::Month), "month");
}

// A date is accepted only as four, two and two digits joined by dashes. 2000-02-29 is good because
// 2000 divides by 400, 1900-02-29 is not, and year 0 is refused while year 1 is taken.
TEST(Period, DatesOfTheCommandLine) {
  struct Case {
    const char* text;
    bool good;
  } cases[] = {
      {"2025-01-31", true},  {"2024-02-29", true},  {"2000-02-29", true},  {"0001-01-01", true},
      {"9999-12-31", true},  {"2023-02-29", false}, {"1900-02-29", false}, {"2025-04-31", false},
      {"2025-13-01", false}, {"2025-00-10", false}, {"2025-01-00", false}, {"0000-06-01", false},
      {"2025-1-01", false},  {"25-01-01", false},   {"2025/01/01", false}, {"2025-01-01 ", false},
      {"+025-01-01", false}, {"", false},           {"20250101", false},   {"2025-01-0a", false},
  };
  for (const Case& k : cases) {
    CalendarDate date;
    EXPECT_EQ(parseDate(k.text, date), k.good) << k.text;
    if (k.good) {
      // Formatting the parsed date must give back the text, so a parse that succeeds with wrong
      // fields still fails here.
      EXPECT_EQ(shown(date), k.text);
    }
  }
}

TEST(Period, DaysAndWeekdaysAgreeWithTheStandardCalendar) {
  using namespace std::chrono;
  // Day 0 is 1970-01-01, as in sys_days. A step of 97 days is 13 weeks and 6 days, so the weekday
  // moves back by one from sample to sample and all seven are met. The range begins before year 1,
  // so dates that isValidDate refuses are skipped.
  for (int day = -800000; day <= 2900000; day += 97) {
    const year_month_day ymd{sys_days{days{day}}};
    const CalendarDate date{static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                            static_cast<int>(unsigned(ymd.day()))};
    if (!isValidDate(date)) continue;
    ASSERT_EQ(dayNumber(date), day) << shown(date);
    const CalendarDate back = dateOfDay(day);
    ASSERT_EQ(shown(back), shown(date));
    // The ISO encoding runs from Monday 1 to Sunday 7, so subtracting one gives the expected
    // Monday 0 to Sunday 6. The library's class is written with its full namespace because plain
    // weekday here names the function under test.
    ASSERT_EQ(weekday(date),
              static_cast<int>(std::chrono::weekday{sys_days{days{day}}}.iso_encoding()) - 1);
  }
}

// Each period's start is worked out from the date alone, and weeks begin on Monday. A week can
// therefore start before the month and year of the same date: 2021-01-03 gives 2020-12-28 for the
// week but 2021-01-01 for the other two.
TEST(Period, WhereEachPeriodBegins) {
  struct Case {
    const char* date;
    const char* day;
    const char* week;
    const char* month;
    const char* year;
  } cases[] = {
      // A week across the new year begins in December and is the new year's
      // first ISO week: 2025-W01 runs from 2024-12-30 to 2025-01-05.
      {"2025-01-01", "2025-01-01", "2024-12-30", "2025-01-01", "2025-01-01"},
      {"2025-01-05", "2025-01-05", "2024-12-30", "2025-01-01", "2025-01-01"},
      {"2025-01-06", "2025-01-06", "2025-01-06", "2025-01-01", "2025-01-01"},
      {"2024-12-31", "2024-12-31", "2024-12-30", "2024-12-01", "2024-01-01"},
      // 2021-01-03, a Sunday, ends 2020-W53.
      {"2021-01-03", "2021-01-03", "2020-12-28", "2021-01-01", "2021-01-01"},
      {"2024-02-29", "2024-02-29", "2024-02-26", "2024-02-01", "2024-01-01"},
      {"2024-03-04", "2024-03-04", "2024-03-04", "2024-03-01", "2024-01-01"},
  };
  for (const Case& k : cases) {
    CalendarDate date;
    ASSERT_TRUE(parseDate(k.date, date));
    EXPECT_EQ(shown(periodStart(PeriodKind::Day, date)), k.day) << k.date;
    EXPECT_EQ(shown(periodStart(PeriodKind::Week, date)), k.week) << k.date;
    EXPECT_EQ(shown(periodStart(PeriodKind::Month, date)), k.month) << k.date;
    EXPECT_EQ(shown(periodStart(PeriodKind::Year, date)), k.year) << k.date;
    EXPECT_EQ(dateOfKey(dateKey(date)).day, date.day);
  }
}

// What a list of each choice covers on a date, and the period's name.
TEST(Period, WhatAListCoversAndItsName) {
  // Both ends of a span are inclusive, and a current period runs to its calendar end, not to the
  // date given: month on 2027-01-03 ends on 2027-01-31. The lastmonth row for 2026-10-31 starts
  // from a day that September lacks and must still give 1 to 30 September.
  struct Case {
    const char* choice;
    const char* date;
    const char* first;
    const char* last;
    const char* title;
  } cases[] = {
      {"day", "2027-01-02", "2027-01-02", "2027-01-02", "2 January 2027"},
      {"lastday", "2027-01-01", "2026-12-31", "2026-12-31", "31 December 2026"},
      {"lastday", "2024-03-01", "2024-02-29", "2024-02-29", "29 February 2024"},
      {"week", "2027-01-03", "2026-12-28", "2027-01-03", "week 53 of 2026"},
      {"week", "2027-01-04", "2027-01-04", "2027-01-10", "week 1 of 2027"},
      // 2024-12-30 to 2025-01-05 is the first week of 2025, its Thursday's.
      {"week", "2024-12-31", "2024-12-30", "2025-01-05", "week 1 of 2025"},
      {"lastweek", "2027-01-04", "2026-12-28", "2027-01-03", "week 53 of 2026"},
      {"lastweek", "2025-01-13", "2025-01-06", "2025-01-12", "week 2 of 2025"},
      {"month", "2027-01-03", "2027-01-01", "2027-01-31", "January 2027"},
      {"month", "2024-02-10", "2024-02-01", "2024-02-29", "February 2024"},
      {"month", "2023-02-10", "2023-02-01", "2023-02-28", "February 2023"},
      {"lastmonth", "2027-01-03", "2026-12-01", "2026-12-31", "December 2026"},
      {"lastmonth", "2026-10-31", "2026-09-01", "2026-09-30", "September 2026"},
      {"year", "2027-06-15", "2027-01-01", "2027-12-31", "2027"},
      {"lastyear", "2027-01-01", "2026-01-01", "2026-12-31", "2026"},
  };
  for (const Case& k : cases) {
    PeriodChoice choice;
    CalendarDate date;
    ASSERT_TRUE(parsePeriod(k.choice, choice));
    ASSERT_TRUE(parseDate(k.date, date));
    const PeriodSpan span = periodSpan(choice, date);
    EXPECT_EQ(shown(span.first), k.first) << k.choice << " " << k.date;
    EXPECT_EQ(shown(span.last), k.last) << k.choice << " " << k.date;
    // The title is made from the kind and the span's first day, without the last flag, which has
    // already moved the span: lastmonth on 2027-01-03 begins on 2026-12-01 and so reads December
    // 2026.
    EXPECT_EQ(view(periodTitle(choice.kind, span.first)), k.title) << k.choice << " " << k.date;
  }
}

}  // namespace
}  // namespace kiv::test
