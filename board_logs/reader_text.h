#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace board_logs {

// The value of a run of 1 to 18 decimal digits that is all of `text`; -1 for
// anything else.
std::int64_t wholeNumber(std::string_view text);

// The month (1..12) of an English three-letter name "Jan".."Dec"; 0 for any
// other text.
int monthOfName(std::string_view name);

// True for "Sun".."Sat".
bool isWeekdayName(std::string_view name);

// A caller's name that is safe to print: `raw` itself when it holds no
// control byte, else a copy in `scratch` with every byte below 32, byte 127
// and (for UTF-8 text, `utf8`) every C1 control character U+0080..U+009F
// turned into '?'.
std::string_view printableName(std::string_view raw, std::string& scratch, bool utf8 = false);

}  // namespace board_logs
