/*
 * Stateless helpers for taking apart log lines: digit fields, English month and weekday names,
 * calendar dates and printable names. The parsers signal failure with -1 or 0 instead of throwing,
 * and isValidDate refuses both as a year, month or day, so a reader can fill a CallDate first and
 * check it once. Nothing is kept between calls; the views handed back by trimRight and
 * printableName point into the caller's own text or scratch string, which must outlive them.
 */
#include "board_logs/reader_text.h"

#include <array>

namespace board_logs {

int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  // The first test keeps the unsigned subtraction from wrapping when `at` lies past the end.
  // `count` itself is not bounded, so it must stay small enough for an int: nine digits fit in 32
  // bits.
  if (at > text.size() || text.size() - at < count) return -1;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::int64_t wholeNumber(std::string_view text) {
  // Eighteen nines still fit in 64 bits, so the loop cannot overflow. A sign is refused like any
  // other non-digit, which leaves -1 free to mean failure.
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int monthOfName(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (name == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;
}

bool isWeekdayName(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (const std::string_view day : kDays)
    if (name == day) return true;
  return false;
}

bool isValidDate(const records::CallDate& date) {
  static constexpr std::array<int, 12> kLength = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it becomes an index into kLength.
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1) return false;
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  const int length = kLength[static_cast<std::size_t>(date.month - 1)] + (date.month == 2 && leap ? 1 : 0);
  return date.day <= length;
}

// The civil-calendar conversions after Howard Hinnant's public-domain
// algorithms (days_from_civil, civil_from_days).
records::CallDate dateOfDays(std::int64_t days) {
  // Counts from 1 March of year 0, so that a leap day falls at the end of its year. Day 0 becomes
  // 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1 January 1970.
  days += 719468;
  // Division truncates toward zero, so negative values are shifted first to round down; doe then
  // stays within 0..146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return records::CallDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

std::int64_t daysOfDate(const records::CallDate& date) {
  // January and February count as months 10 and 11 of the year before, as in dateOfDays. For
  // 2025-03-04: era 5, yoe 25, doy 3, doe 9134, result 20151. The date is not checked here.
  const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string_view trimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

namespace {

bool isControl(unsigned char c) { return c < 32 || c == 127; }

// In UTF-8 these characters are the byte 0xC2 followed by 0x80..0x9F. The length is tested before
// the second byte is read.
bool isC1At(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

// `raw` must not point into `scratch`, which is cleared before the copy. A later call with the
// same scratch overwrites the name returned earlier.
std::string_view printableName(std::string_view raw, std::string& scratch, bool utf8) {
  bool clean = true;
  for (std::size_t i = 0; i < raw.size() && clean; ++i)
    clean = !isControl(static_cast<unsigned char>(raw[i])) && !(utf8 && isC1At(raw, i));
  if (clean) return raw;
  scratch.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (utf8 && isC1At(raw, i)) {
      scratch += '?';
      // Skips the second byte, so the two-byte character becomes a single '?'.
      ++i;
    } else {
      scratch += isControl(static_cast<unsigned char>(raw[i])) ? '?' : raw[i];
    }
  }
  return scratch;
}

}  // namespace board_logs
