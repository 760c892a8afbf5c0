/*
 * Turns period names and dates into spans of calendar days and readable titles. Most day
 * arithmetic runs on one number line: dayNumber turns a date into days since 1970-01-01, plain
 * addition moves it, and dateOfDay turns it back. periodSpan finds the two ends of a period this
 * way, with periodStart and nextPeriodStart, and periodTitle names a period from its first day.
 * Only isValidDate and parseDate check a date; the other functions compute with what they are
 * given.
 */
#include "core/period.h"

#include "platform/letter_case.h"

namespace kiv {

namespace {

// In the order of PeriodKind without None, since kindIndex and kindAt translate between the two.
constexpr std::string_view kNames[kPeriodKinds] = {"day", "week", "month", "year"};
constexpr std::string_view kMonthNames[12] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// REQUIRES: month from 1 to 12, as it indexes the table unchecked; isValidDate tests the month
// before it calls this.
int daysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Floor division, for day numbers before 1970.
std::int32_t floorDivide(std::int32_t a, std::int32_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

bool parsePeriod(std::string_view name, PeriodChoice& choice) {
  constexpr std::string_view kLast = "last";
  // The name must be longer than the prefix: "lastweek" gives Week with last set, while "last"
  // alone is looked up as a kind and matches none.
  const bool last =
      name.size() > kLast.size() && sameIgnoringCase(name.substr(0, kLast.size()), kLast);
  const std::string_view kind = last ? name.substr(kLast.size()) : name;
  for (int k = 0; k < kPeriodKinds; ++k) {
    if (sameIgnoringCase(kind, kNames[k])) {
      choice = PeriodChoice{kindAt(k), last};
      return true;
    }
  }
  return false;
}

std::string_view periodName(PeriodKind kind) {
  return kind == PeriodKind::None ? std::string_view() : kNames[kindIndex(kind)];
}

bool isValidDate(CalendarDate date) {
  return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= daysInMonth(date.year, date.month);
}

bool parseDate(std::string_view text, CalendarDate& date) {
  // The length is tested first, so that the fixed positions read below all lie within the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int fields[3] = {};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = 0; i < lengths[f]; ++i) {
      const char c = text[starts[f] + i];
      if (c < '0' || c > '9') return false;
      fields[f] = fields[f] * 10 + (c - '0');
    }
  }
  // Built aside and assigned once valid: on false the caller's date is unchanged.
  const CalendarDate parsed{fields[0], fields[1], fields[2]};
  if (!isValidDate(parsed)) return false;
  date = parsed;
  return true;
}

void formatDate(CalendarDate date, char (&text)[10]) {
  const int fields[3] = {date.year, date.month, date.day};
  const int widths[3] = {4, 2, 2};
  std::size_t at = 0;
  for (int f = 0; f < 3; ++f) {
    if (f > 0) text[at++] = '-';
    int value = fields[f];
    // Digits are filled from the right, so a short value gets leading zeros: month 3 becomes "03".
    // No terminator is written.
    for (int i = widths[f] - 1; i >= 0; --i) {
      text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    at += static_cast<std::size_t>(widths[f]);
  }
}

// The civil calendar as days counted from an era of 400 years, which repeats.
std::int32_t dayNumber(CalendarDate date) {
  // The year is counted from March, which puts a leap day at its very end. 1970-01-01 thus has y =
  // 1969, era 4, yearOfEra 369, m = 10 and dayOfYear 306; dayOfEra is 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  const int y = date.year - (date.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int m = date.month + (date.month > 2 ? -3 : 9);
  // (153 * m + 2) / 5 is the number of days before month m, with March as 0: 0, 31, 61, 92 and so
  // on.
  const int dayOfYear = (153 * m + 2) / 5 + date.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CalendarDate dateOfDay(std::int32_t day) {
  const std::int32_t z = day + 719468;
  const std::int32_t era = floorDivide(z, 146097);
  const std::int32_t dayOfEra = z - era * 146097;
  // The leap days are taken out before dividing by 365. On the last day of an era, 146096, this
  // gives (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const std::int32_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int32_t mp = (5 * dayOfYear + 2) / 153;
  const int dayOfMonth = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return CalendarDate{year, month, dayOfMonth};
}

int weekday(CalendarDate date) {
  // 1970-01-01 was a Thursday, 3 days after a Monday.
  const std::int32_t d = dayNumber(date) + 3;
  // A floored remainder keeps days before 1970 within 0 to 6: for 1969-12-28, d is -1 and the
  // result 6, a Sunday.
  return static_cast<int>(d - floorDivide(d, 7) * 7);
}

CalendarDate periodStart(PeriodKind kind, CalendarDate date) {
  switch (kind) {
    case PeriodKind::Week:
      return dateOfDay(dayNumber(date) - weekday(date));
    case PeriodKind::Month:
      return CalendarDate{date.year, date.month, 1};
    case PeriodKind::Year:
      return CalendarDate{date.year, 1, 1};
    default:
      return date;
  }
}

namespace {

// The first day of the period after the one that begins on `first`.
CalendarDate nextPeriodStart(PeriodKind kind, CalendarDate first) {
  switch (kind) {
    case PeriodKind::Week:
      return dateOfDay(dayNumber(first) + 7);
    case PeriodKind::Month:
      return first.month == 12 ? CalendarDate{first.year + 1, 1, 1}
                               : CalendarDate{first.year, first.month + 1, 1};
    case PeriodKind::Year:
      return CalendarDate{first.year + 1, 1, 1};
    default:
      return dateOfDay(dayNumber(first) + 1);
  }
}

// REQUIRES: n >= 0. Digits come out lowest first and are appended in reverse; the do loop lets 0
// give "0".
void appendNumber(ShortText<kPeriodTitleCapacity>& text, int n) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < 8);
  while (count > 0) append(text, std::string_view(&digits[--count], 1));
}

}  // namespace

PeriodSpan periodSpan(PeriodChoice choice, CalendarDate date) {
  CalendarDate first = periodStart(choice.kind, date);
  // The day before a period's start lies in the period before it: for the last month on
  // 2027-03-15, first goes from 2027-03-01 through 2027-02-28 to 2027-02-01.
  if (choice.last) first = periodStart(choice.kind, dateOfDay(dayNumber(first) - 1));
  return PeriodSpan{first, dateOfDay(dayNumber(nextPeriodStart(choice.kind, first)) - 1)};
}

ShortText<kPeriodTitleCapacity> periodTitle(PeriodKind kind, CalendarDate first) {
  ShortText<kPeriodTitleCapacity> title;
  switch (kind) {
    case PeriodKind::Day:
      appendNumber(title, first.day);
      append(title, " ");
      // A day's title goes on with the month name, and both get the year after the switch.
      [[fallthrough]];
    case PeriodKind::Month:
      append(title, kMonthNames[first.month - 1]);
      append(title, " ");
      break;
    case PeriodKind::Week: {
      // The week is its Thursday's: counted from the first week whose
      // Thursday lies in that year.
      const CalendarDate thursday = dateOfDay(dayNumber(first) + 3);
      // The week of Monday 2026-12-28 has its Thursday on 2026-12-31, 364 days after January 1st:
      // 364 / 7 + 1 gives week 53 of 2026.
      const int week = (dayNumber(thursday) - dayNumber(CalendarDate{thursday.year, 1, 1})) / 7 + 1;
      append(title, "week ");
      appendNumber(title, week);
      append(title, " of ");
      appendNumber(title, thursday.year);
      return title;
    }
    default:
      break;
  }
  appendNumber(title, first.year);
  return title;
}

}  // namespace kiv
