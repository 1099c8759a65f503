#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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
  std::int64_t peak = 0;                      // highest slot count rounded up to even; 0 without calls
  std::array<std::int64_t, 6> speedCounts{};
  std::array<std::int64_t, 2> speedTexts{};  // calls whose speed field is the text LOCAL, or another text
  std::string firstDate;                     // at most 8 characters, control bytes as '?'
  std::string lastDate;
};

// The scale peak of the half-hour slot counts `firstHalf` and `secondHalf`:
// the highest count rounded up to even (0 without calls).
inline std::int64_t peakOfSlots(const std::array<std::int64_t, 24>& firstHalf,
                                const std::array<std::int64_t, 24>& secondHalf) {
  std::int64_t highest = 0;
  for (std::size_t hour = 0; hour < 24; ++hour) highest = std::max({highest, firstHalf[hour], secondHalf[hour]});
  return highest + (highest & 1);
}

// Keeps `peak` at peakOfSlots' value when a slot count grew by one to
// `count`: from an even peak at least every count, the peak jumps to one more
// than a count that passes it. The same rule, per call, without the scan.
inline void raisePeak(std::int64_t& peak, std::int64_t count) {
  if (count > peak) peak = count + 1;
}

}  // namespace records
