#include "records/hour_tally.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "records/call_date.h"

namespace records {
namespace {

// A record of day number `day` at hh:mm.
CallRecord recordOn(long day, int hour, int minute) {
  CallRecord record;
  record.date = dateOfDayNumber(day);
  record.hour = hour;
  record.minute = minute;
  record.bps = 2400;
  return record;
}

std::int64_t sumOfDays(const HourTally& t) {
  std::int64_t sum = 0;
  for (const auto& [day, calls] : t.days) sum += calls;
  return sum;
}

std::int64_t sumOfWeekdays(const HourTally& t) {
  std::int64_t sum = 0;
  for (const auto& row : t.weekdays) sum = std::accumulate(row.begin(), row.end(), sum);
  return sum;
}

// Merging adds the weekday cells, the days (a day in both is summed) and
// the undated calls.
// The peak over whole slot counts and the peak kept call by call agree: the
// highest count rounded up to even.
TEST(HourTally, KeepsThePeakCallByCallAsOverTheSlots) {
  struct Case {
    std::vector<int> slots;  // the slot of each call in turn: hour * 2, + 1 for the second half
    std::int64_t peak;
  };
  for (const Case& c : std::vector<Case>{{{}, 0},
                                         {{0}, 2},
                                         {{0, 0}, 2},
                                         {{0, 0, 0}, 4},
                                         {{47, 1, 47, 1, 47}, 4},
                                         {{3, 5, 7, 9}, 2},
                                         {{10, 11, 10, 11, 10, 11, 10, 11}, 4}}) {
    std::array<std::int64_t, 24> firstHalf{}, secondHalf{};
    std::int64_t peak = 0;
    for (const int slot : c.slots) {
      std::array<std::int64_t, 24>& half = slot % 2 == 0 ? firstHalf : secondHalf;
      ++half[static_cast<std::size_t>(slot / 2)];
      raisePeak(peak, half[static_cast<std::size_t>(slot / 2)]);
    }
    EXPECT_EQ(peakOfSlots(firstHalf, secondHalf), c.peak) << c.slots.size() << " calls";
    EXPECT_EQ(peak, c.peak) << c.slots.size() << " calls";
  }
}

TEST(HourTally, MergesTheWeekCounts) {
  const long monday = dayNumber({2025, 3, 3});
  HourTally first;
  countRecord(first, recordOn(monday, 10, 0));
  countRecord(first, recordOn(monday + 1, 10, 45));
  CallRecord undated;
  undated.hour = 5;
  countRecord(first, undated);
  HourTally later;
  countRecord(later, recordOn(monday + 1, 10, 40));
  countRecord(later, recordOn(monday + 7, 10, 10));
  countRecord(later, undated);
  addHourTally(first, later);
  EXPECT_EQ(first.calls, 6);
  EXPECT_EQ(first.weekdays[0][20], 2);
  EXPECT_EQ(first.weekdays[1][21], 2);
  EXPECT_EQ(sumOfWeekdays(first), 4);
  EXPECT_EQ(first.days, (std::map<long, std::int64_t>{{monday, 1}, {monday + 1, 2}, {monday + 7, 1}}));
  EXPECT_EQ(first.undated, 2);
}

// At most kMaxDays days are kept: beyond, the oldest go and their calls are
// counted apart; a later call of a day already dropped is counted apart too.
// The weekday cells keep every call.
TEST(HourTally, KeepsAtMostTheNewestDaysAndCountsTheRestApart) {
  const long start = dayNumber({1900, 1, 1});
  const long extra = 5;
  HourTally t;
  countRecord(t, recordOn(start, 1, 0));  // the first day twice
  for (long i = 0; i < static_cast<long>(kMaxDays) + extra; ++i) countRecord(t, recordOn(start + i, 1, 0));
  ASSERT_EQ(t.days.size(), kMaxDays);
  EXPECT_EQ(t.days.begin()->first, start + extra);
  EXPECT_EQ(t.days.rbegin()->first, start + static_cast<long>(kMaxDays) + extra - 1);
  EXPECT_EQ(t.droppedDayCalls, extra + 1);
  countRecord(t, recordOn(start + 1, 2, 0));      // a dropped day again
  countRecord(t, recordOn(start + extra, 2, 0));  // the oldest day kept
  EXPECT_EQ(t.days.size(), kMaxDays);
  EXPECT_EQ(t.droppedDayCalls, extra + 2);
  EXPECT_EQ(t.days.begin()->second, 2);
  EXPECT_EQ(sumOfDays(t) + t.droppedDayCalls + t.undated, t.calls);
  EXPECT_EQ(sumOfWeekdays(t), t.calls);

  // Two tallies of 20,000 days each, one after the other: the merge keeps
  // the newest kMaxDays of the 40,000.
  HourTally older;
  HourTally newer;
  for (long i = 0; i < 20000; ++i) {
    countRecord(older, recordOn(start + i, 3, 0));
    countRecord(newer, recordOn(start + 20000 + i, 3, 0));
  }
  addHourTally(older, newer);
  EXPECT_EQ(older.days.size(), kMaxDays);
  EXPECT_EQ(older.days.begin()->first, start + 40000 - static_cast<long>(kMaxDays));
  EXPECT_EQ(older.droppedDayCalls, 40000 - static_cast<long>(kMaxDays));
  EXPECT_EQ(sumOfDays(older) + older.droppedDayCalls, older.calls);
}

}  // namespace
}  // namespace records
