#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace records {

// The known connection speeds, in the order of `CallTally::speedCounts`.
constexpr std::array<int, 6> kSpeeds = {300, 1200, 2400, 4800, 9600, 19200};

// What the log holds: calls per half-hour slot and per speed, the scale peak
// and the dates of the first and last counted call. Counters are 64-bit.
struct CallTally {
  std::array<std::int64_t, 24> firstHalf{};   // minute below 30, index = hour
  std::array<std::int64_t, 24> secondHalf{};  // minute 30 or more
  std::int64_t peak = 0;  // highest slot count rounded up to even; 0 without calls
  std::array<std::int64_t, 6> speedCounts{};
  std::array<std::int64_t, 2> speedTexts{};  // calls whose speed field is the text LOCAL, or another text
  std::string firstDate;  // at most 8 characters, control bytes as '?'
  std::string lastDate;
};

}  // namespace records
