#pragma once

#include <cstdint>

#include "records/call_record.h"

namespace board_logs {

// A moment as the graph counts it: date and clock time.
struct ClockTime {
  records::CallDate date;
  int hour = 0;
  int minute = 0;
};

// What a converter remembers of the last UTC hour it turned into local
// time, so that most conversions need no call into the C library.
struct LocalClock {
  bool utc = false;                    // keep UTC instead of local time
  std::int64_t hourStart = INT64_MIN;  // the cached UTC hour, in Unix seconds
  std::int64_t offset = 0;             // its local offset in seconds
  bool steady = false;                 // the offset holds for the whole hour
};

// A converter to local time by the TZ rules in force (tzset is called
// here), or to UTC when `utc`.
LocalClock localClock(bool utc);

// The clock time of Unix time `seconds`: local time through localtime_r
// (daylight-saving days by their local clock), or UTC.
ClockTime clockTime(LocalClock& clock, std::int64_t seconds);

}  // namespace board_logs
