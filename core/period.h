// The periods a list can cover, in the calendar of the host's local time: a
// day is a calendar date; a week is an ISO 8601 week, Monday to Sunday, which
// belongs to the year of its Thursday; a month and a year are the calendar's.
// A period is known by its first day.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/short_text.h"
#include "platform/clock.h"

namespace kiv {

enum class PeriodKind : std::uint8_t { None, Day, Week, Month, Year };
inline constexpr int kPeriodKinds = 4;  // Day to Year

// The index of a kind among the four, 0 (Day) to 3 (Year).
inline int kindIndex(PeriodKind kind) { return static_cast<int>(kind) - 1; }
inline PeriodKind kindAt(int index) { return static_cast<PeriodKind>(index + 1); }

// What a job ranks: the period so far, or the whole period before it.
struct PeriodChoice {
  PeriodKind kind = PeriodKind::None;  // None: all-time totals
  bool last = false;
};

// "day", "week", "month" or "year", and with `last` in front of them,
// letters compared regardless of case. False for any other name.
bool parsePeriod(std::string_view name, PeriodChoice& choice);
// "day", "week", "month" or "year".
std::string_view periodName(PeriodKind kind);

// Whether the date is one of the Gregorian calendar, in the years 1 to 9999.
bool isValidDate(CalendarDate date);
// YYYY-MM-DD, exactly: four, two and two digits, a valid date.
bool parseDate(std::string_view text, CalendarDate& date);
// YYYY-MM-DD, into 10 characters.
void formatDate(CalendarDate date, char (&text)[10]);

// Days since 1970-01-01, which count backwards before it.
std::int32_t dayNumber(CalendarDate date);
CalendarDate dateOfDay(std::int32_t day);
// Monday is 0, Sunday 6.
int weekday(CalendarDate date);

// The first day of the period of that kind that holds the date: the date
// itself, the Monday of its week, the 1st of its month, January 1st.
CalendarDate periodStart(PeriodKind kind, CalendarDate date);

// The days a list of `choice` covers on `date`, both included: the period
// that holds the date, or for a last one the whole period before it.
// REQUIRES: choice.kind is not None.
struct PeriodSpan {
  CalendarDate first;
  CalendarDate last;
};
PeriodSpan periodSpan(PeriodChoice choice, CalendarDate date);

// The longest name periodTitle gives: "30 September 2027", "week 53 of 2027".
inline constexpr int kPeriodTitleCapacity = 17;
// The period of `kind` that begins on `first`, named in English as a reader
// of the list says it: "2 January 2027", "week 1 of 2027" (the ISO week and
// the year of its Thursday), "January 2027", "2027".
ShortText<kPeriodTitleCapacity> periodTitle(PeriodKind kind, CalendarDate first);

// A date as the number YYYYMMDD, which orders as the dates do; 0 is no date.
inline std::uint32_t dateKey(CalendarDate date) {
  return static_cast<std::uint32_t>(date.year * 10000 + date.month * 100 + date.day);
}
inline CalendarDate dateOfKey(std::uint32_t key) {
  return CalendarDate{static_cast<int>(key / 10000), static_cast<int>(key / 100 % 100),
                      static_cast<int>(key % 100)};
}

}  // namespace kiv
