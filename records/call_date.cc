/*
 * Reads dates from log fields and ISO text, writes them back, and converts between dates and day
 * numbers. Both readers take their digits through digitsAt and let validDate decide, so its -1 for
 * bad digits never ends up in a returned date. Weekdays are worked out from the day number alone.
 */
#include "records/call_date.h"

#include <cstdio>

namespace records {

namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1..12, as it indexes the table; validDate checks it first.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  // The first test keeps the unsigned subtraction from wrapping round when `at` lies past the end.
  if (at > text.size() || text.size() - at < count) return -1;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool validDate(const CallDate& date) {
  return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= daysInMonth(date.year, date.month);
}

CallDate dateOfField(std::string_view text) {
  if (text.size() != 8) return {};
  const char separator = text[2];
  if ((separator != '-' && separator != '/') || text[5] != separator) return {};
  const int month = digitsAt(text, 0, 2);
  const int day = digitsAt(text, 3, 2);
  const int year = digitsAt(text, 6, 2);
  if (month < 0 || day < 0 || year < 0) return {};
  // The pivot is 80: 79 becomes 2079, 80 becomes 1980.
  CallDate date{year < 80 ? 2000 + year : 1900 + year, month, day};
  return validDate(date) ? date : CallDate{};
}

std::optional<CallDate> isoDateOf(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const CallDate date{digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2)};
  if (!validDate(date)) return std::nullopt;
  return date;
}

std::string isoText(const CallDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string fieldText(const CallDate& date) {
  // By hand rather than by snprintf: this runs once per counted call.
  auto two = [](int value) {
    // Taking the remainder twice keeps even a negative value within 0..99, so exactly two digits
    // come out.
    value = (value % 100 + 100) % 100;
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  };
  return two(date.month) + "-" + two(date.day) + "-" + two(date.year);
}

long dayNumber(const CallDate& date) {
  // Days from civil: the year taken from March, so the leap day comes last.
  const long y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down and keep
  // yearOfEra in 0..399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yearOfEra = y - era * 400;
  // Counts from March 1 as day 0: January 1 has month index 10, so (1530 + 2) / 5 gives 306.
  const long dayOfYear = (153L * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 and day 135080 of it make 584388 +
  // 135080 = 719468, hence day 0.
  return era * 146097 + dayOfEra - 719468;
}

CallDate dateOfDayNumber(long day) {
  // Civil from days: years counted from March, as in dayNumber.
  const long z = day + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long dayOfEra = z - era * 146097;
  // The corrections take out leap days before dividing by 365. On an era's last day, 146096, they
  // give 145999 / 365 = 399; without the last term it would be 400.
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int dayOfMonth = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return CallDate{static_cast<int>(year), month, dayOfMonth};
}

// Adding 7 lifts the negative remainder of days before 1970: day -1 gives (-1 + 7 + 3) % 7 = 2, a
// Wednesday.
int weekdayOfDayNumber(long day) {
  // 1970-01-01, day 0, was a Thursday (3 when Monday is 0).
  return static_cast<int>((day % 7 + 7 + 3) % 7);
}

int weekdayOf(const CallDate& date) { return weekdayOfDayNumber(dayNumber(date)); }

}  // namespace records
