#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/call_record.h"

namespace records {

// The length of a callers-log date field "MM-DD-YY".
inline constexpr std::size_t kDateFieldLength = 8;

// A date byte as the tally keeps it: the C0 controls (below 32), 127 and
// the C1 controls (128-159) as '?', so that no terminal acts on a date.
inline char dateByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 32 || (u >= 127 && u <= 159) ? '?' : c;
}

// The value of the `count` decimal digits of `text` at `at`; -1 when the text
// is shorter or any of them is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count);

// Whether `date` is a real calendar day (year 1..9999; the Gregorian calendar).
bool validDate(const CallDate& date);

// The date of a callers-log date field "MM-DD-YY" (or with '/' between the
// parts); two-digit years read 1980 to 2079. A field that is not such a date
// gives year 0.
CallDate dateOfField(std::string_view text);

// An ISO date "YYYY-MM-DD" as given on a command line; nothing when the text
// is not a real day in that form.
std::optional<CallDate> isoDateOf(std::string_view text);

// The ISO text "YYYY-MM-DD" of a valid date.
std::string isoText(const CallDate& date);

// The date as a log writes it, "MM-DD-YY", for a valid date.
std::string fieldText(const CallDate& date);

// Days since 1970-01-01 of a valid date (negative before it).
long dayNumber(const CallDate& date);

// The date of a day number, as dayNumber counts them (the inverse of dayNumber).
CallDate dateOfDayNumber(long day);

// The weekday of a day number, Monday 0 to Sunday 6.
int weekdayOfDayNumber(long day);

// The weekday of a valid date, Monday 0 to Sunday 6.
int weekdayOf(const CallDate& date);

}  // namespace records
