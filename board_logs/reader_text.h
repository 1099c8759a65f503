#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/call_record.h"

namespace board_logs {

// The value of the `count` decimal digits of `text` at `at`; -1 when the text
// is shorter or any of them is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count);

// The value of a run of 1 to 18 decimal digits that is all of `text`; -1 for
// anything else.
std::int64_t wholeNumber(std::string_view text);

// The month (1..12) of an English three-letter name "Jan".."Dec"; 0 for any
// other text.
int monthOfName(std::string_view name);

// True for "Sun".."Sat".
bool isWeekdayName(std::string_view name);

// True when the day exists in the Gregorian calendar (years 1..9999).
bool isValidDate(const records::CallDate& date);

// The date `days` days after 1970-01-01.
records::CallDate dateOfDays(std::int64_t days);

// The days from 1970-01-01 to `date`.
std::int64_t daysOfDate(const records::CallDate& date);

// `text` without the spaces at its end.
std::string_view trimRight(std::string_view text);

// A caller's name that is safe to print: `raw` itself when it holds no
// control byte, else a copy in `scratch` with every byte below 32, byte 127
// and (for UTF-8 text, `utf8`) every C1 control character U+0080..U+009F
// turned into '?'.
std::string_view printableName(std::string_view raw, std::string& scratch, bool utf8 = false);

}  // namespace board_logs
