#include "board_logs/local_time.h"

#include <time.h>

#include "records/call_date.h"

namespace board_logs {

namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The local offset of `seconds`, or nothing when the C library cannot say.
bool localOffset(std::int64_t seconds, std::int64_t& offset) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

}  // namespace

LocalClock localClock(bool utc) {
  if (!utc) tzset();
  LocalClock clock;
  clock.utc = utc;
  return clock;
}

ClockTime clockTime(LocalClock& clock, std::int64_t seconds) {
  std::int64_t offset = 0;
  if (!clock.utc) {
    const std::int64_t hour = floorDiv(seconds, 3600) * 3600;
    if (hour != clock.hourStart) {
      // One offset for the whole hour when its first and last second agree
      // (no zone changes its offset twice within an hour).
      std::int64_t first = 0;
      std::int64_t last = 0;
      clock.hourStart = hour;
      clock.steady = localOffset(hour, first) && localOffset(hour + 3599, last) && first == last;
      clock.offset = first;
    }
    if (clock.steady) {
      offset = clock.offset;
    } else if (!localOffset(seconds, offset)) {
      offset = 0;
    }
  }
  const std::int64_t local = seconds + offset;
  const std::int64_t days = floorDiv(local, kDay);
  const std::int64_t inDay = local - days * kDay;
  ClockTime time;
  time.date = records::dateOfDayNumber(days);
  time.hour = static_cast<int>(inDay / 3600);
  time.minute = static_cast<int>(inDay / 60 % 60);
  return time;
}

}  // namespace board_logs
