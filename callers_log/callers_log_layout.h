#pragma once

// Where the fields of a CALLERS.LOG record stand and how long a line may be,
// as doc/callers_log.md describes them: every reader of the callers log takes
// them from here.

#include <cstddef>
#include <string_view>

#include "records/call_date.h"

namespace callers_log {

// The longest line the log may hold.
inline constexpr std::size_t kMaxLineLength = 32767;

// The text that makes a line a call record.
inline constexpr std::string_view kRecordMarker = "called at ";

// Offsets of the fields from the start of the marker, and their lengths.
inline constexpr std::size_t kTimeOffset = 10;
inline constexpr std::size_t kTimeLength = 5;
inline constexpr std::size_t kDateOffset = 19;
inline constexpr std::size_t kDateLength = records::kDateFieldLength;
inline constexpr std::size_t kSpeedOffset = 31;
inline constexpr std::size_t kSpeedLength = 5;

}  // namespace callers_log
