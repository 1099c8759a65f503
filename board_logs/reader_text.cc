/*
 * Turns small pieces of log text into numbers, months and weekday checks, and masks control
 * characters in names. The parsers take the whole text exactly, case included, and report a
 * mismatch through their return value, with no state kept between calls.
 */
#include "board_logs/reader_text.h"

#include <array>

namespace board_logs {

std::int64_t wholeNumber(std::string_view text) {
  // Eighteen digits stay below 10^18, so the sum below cannot overflow; "007" gives 7, while "+7"
  // and "" give -1.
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

namespace {

bool isControl(unsigned char c) { return c < 32 || c == 127; }

// UTF-8 writes U+0080..U+009F as 0xC2 and a second byte 0x80..0x9F; a 0xC2 ending the text does
// not match.
bool isC1At(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string_view printableName(std::string_view raw, std::string& scratch, bool utf8) {
  bool clean = true;
  for (std::size_t i = 0; i < raw.size() && clean; ++i)
    clean = !isControl(static_cast<unsigned char>(raw[i])) && !(utf8 && isC1At(raw, i));
  if (clean) return raw;
  // The result now views `scratch`, so it holds only until the caller changes that string.
  scratch.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (utf8 && isC1At(raw, i)) {
      scratch += '?';
      // Skips the second byte too: "a", C2, 85, "b" becomes "a?b".
      ++i;
    } else {
      scratch += isControl(static_cast<unsigned char>(raw[i])) ? '?' : raw[i];
    }
  }
  return scratch;
}

}  // namespace board_logs
