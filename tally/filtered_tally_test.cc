#include "tally/filtered_tally.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tally/call_date.h"

namespace tally {
namespace {

struct Call {
  std::string name;
  std::string date;  // MM-DD-YY
  int hour;
};

HourTally tallyThrough(const RecordFilter& filter, const std::vector<Call>& calls) {
  FilteredTally tally;
  tally.filter = filter;
  for (const Call& call : calls) {
    CallRecord record;
    record.name = call.name;
    record.dateText = call.date;
    record.date = dateOfField(call.date);
    record.hour = call.hour;
    record.bps = 2400;
    countFiltered(tally, record);
  }
  return filteredResult(tally);
}

// Out of order on purpose: the last days are not the last lines.
const std::vector<Call> kCalls = {
    {"SYSOP", "01-05-89", 1}, {"ann", "01-01-89", 2}, {"Bob", "01-03-89", 3},
    {"sysop ", "01-04-89", 4}, {"CAROL", "bad date", 5}, {"Dave", "01-02-89", 6},
};

TEST(FilteredTally, DaysCountBackFromTheNewestDateAndKeepLogOrderForTheHeading) {
  RecordFilter filter;
  filter.days = 3;  // 01-03 to 01-05
  const HourTally t = tallyThrough(filter, kCalls);
  EXPECT_EQ(t.calls, 3);
  EXPECT_EQ(t.excluded, 3);  // ann, the unreadable date, Dave
  EXPECT_EQ(t.table.firstDate, "01-05-89");  // the first kept line
  EXPECT_EQ(t.table.lastDate, "01-04-89");   // the last kept line
  EXPECT_EQ(isoText(t.lastDate), "1989-01-04");
  EXPECT_EQ(t.table.speedCounts[2], 3);
  EXPECT_EQ(t.table.firstHalf[1] + t.table.firstHalf[3] + t.table.firstHalf[4], 3);
  EXPECT_EQ(t.table.peak, 2);
}

TEST(FilteredTally, DaysApplyAfterTheOtherFilters) {
  RecordFilter filter;
  filter.days = 2;
  filter.excludedNames = {"SYSOP"};
  filter.until = CallDate{1989, 1, 4};
  // SYSOP gone and 01-05 past --until: the newest counted day is 01-03.
  const HourTally t = tallyThrough(filter, kCalls);
  EXPECT_EQ(t.calls, 2);  // Bob (01-03) and Dave (01-02)
  EXPECT_EQ(t.excluded, 4);
  EXPECT_EQ(t.table.firstDate, "01-03-89");
  EXPECT_EQ(t.table.lastDate, "01-02-89");
}

TEST(FilteredTally, NamesAloneKeepUnreadableDates) {
  RecordFilter filter;
  filter.excludedNames = {foldedName("  sysop\t")};
  const HourTally t = tallyThrough(filter, kCalls);
  EXPECT_EQ(t.calls, 4);
  EXPECT_EQ(t.excluded, 2);
}

TEST(FilteredTally, EverythingLeftOutGivesNoCalls) {
  RecordFilter filter;
  filter.since = CallDate{1990, 1, 1};
  const HourTally t = tallyThrough(filter, kCalls);
  EXPECT_EQ(t.calls, 0);
  EXPECT_EQ(t.excluded, 6);
  EXPECT_EQ(t.table.peak, 0);
}

// The week counts through the filters: only what passed, by weekday and
// day (1989-01-01 was a Sunday), the unreadable date undated unless a date
// filter leaves it out; with --days the kept days merged from their tallies.
TEST(FilteredTally, CountsTheWeekOfWhatPassed) {
  const long sunday = dayNumber({1989, 1, 1});
  struct Case {
    RecordFilter filter;
    std::vector<std::pair<int, int>> cells;  // weekday, slot of each call kept
    std::map<long, std::int64_t> days;
    std::int64_t undated;
  };
  RecordFilter noSysop;
  noSysop.excludedNames = {"SYSOP"};
  RecordFilter lastThree;
  lastThree.days = 3;
  RecordFilter since;
  since.since = CallDate{1989, 1, 2};
  const std::vector<Case> cases = {
      {noSysop, {{6, 4}, {1, 6}, {0, 12}}, {{sunday, 1}, {sunday + 1, 1}, {sunday + 2, 1}}, 1},
      {lastThree, {{3, 2}, {1, 6}, {2, 8}}, {{sunday + 2, 1}, {sunday + 3, 1}, {sunday + 4, 1}}, 0},
      {since, {{3, 2}, {1, 6}, {2, 8}, {0, 12}},
       {{sunday + 1, 1}, {sunday + 2, 1}, {sunday + 3, 1}, {sunday + 4, 1}}, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const HourTally t = tallyThrough(c.filter, kCalls);
    std::array<std::array<std::int64_t, 48>, 7> week{};
    for (const auto& [day, slot] : c.cells) ++week[static_cast<std::size_t>(day)][static_cast<std::size_t>(slot)];
    EXPECT_EQ(t.weekdays, week) << i;
    EXPECT_EQ(t.days, c.days) << i;
    EXPECT_EQ(t.undated, c.undated) << i;
    EXPECT_EQ(t.calls, static_cast<std::int64_t>(c.cells.size()) + c.undated) << i;
  }
}

// A day kept for --days costs well under a kilobyte: it holds no week of its
// own (7 x 48 counts would be 2.7 KB a day), the result rebuilds it.
TEST(FilteredTally, KeepsEachDayWithoutAWeekOfItsOwn) { EXPECT_LT(sizeof(DayTally), 1024u); }

}  // namespace
}  // namespace tally
