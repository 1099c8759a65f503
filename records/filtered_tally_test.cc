#include "records/filtered_tally.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records/call_date.h"
#include "records/record_filter.h"

namespace records {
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
    {"SYSOP", "01-05-89", 1},  {"ann", "01-01-89", 2},   {"Bob", "01-03-89", 3},
    {"sysop ", "01-04-89", 4}, {"CAROL", "bad date", 5}, {"Dave", "01-02-89", 6},
};

TEST(FilteredTally, DaysCountBackFromTheNewestDateAndKeepLogOrderForTheHeading) {
  RecordFilter filter;
  filter.days = 3;  // 01-03 to 01-05
  const HourTally t = tallyThrough(filter, kCalls);
  EXPECT_EQ(t.calls, 3);
  EXPECT_EQ(t.excluded, 3);                  // ann, the unreadable date, Dave
  EXPECT_EQ(t.table.firstDate, "01-05-89");  // the first kept line
  EXPECT_EQ(t.table.lastDate, "01-04-89");   // the last kept line
  EXPECT_EQ(isoText(t.lastDate), "1989-01-04");
  EXPECT_EQ(t.table.speedCounts[2], 3);
  EXPECT_EQ(t.table.firstHalf[1] + t.table.firstHalf[3] + t.table.firstHalf[4], 3);
  EXPECT_EQ(t.table.peak, 2);
}

// --days keeps no more than its days whatever the span of the logs: a record
// older than the newest day so far less the days is left out as it comes, and
// the week counts of the kept days come through.
TEST(FilteredTally, DaysKeepOnlyTheLastDaysWhileCounting) {
  FilteredTally tally;
  tally.filter.days = 3;
  const struct {
    std::string date;
    std::size_t kept;  // day tallies held after it
  } steps[] = {
      {"01-10-89", 1}, {"01-09-89", 2}, {"01-05-89", 2},  // older than 01-08: out at once
      {"01-08-89", 3}, {"01-12-89", 2},                   // 01-08 and 01-09 go
      {"01-11-89", 3}, {"01-10-89", 3}, {"01-12-89", 3}, {"12-31-99", 1},
      {"01-01-00", 2}, {"12-30-99", 3}, {"12-29-99", 3},
  };
  for (const auto& step : steps) {
    CallRecord record;
    record.name = "X";
    record.dateText = step.date;
    record.date = dateOfField(step.date);
    record.hour = 12;
    countFiltered(tally, record);
    EXPECT_EQ(tally.days.size(), step.kept) << step.date;
    EXPECT_LE(tally.days.size(), 3u);
  }
  const HourTally t = filteredResult(tally);
  EXPECT_EQ(t.calls, 3);  // 12-30-99, 12-31-99 and 01-01-00
  EXPECT_EQ(t.excluded, 9);
  EXPECT_EQ(t.calls + t.excluded, 12);
  ASSERT_EQ(t.days.size(), 3u);
  EXPECT_EQ(t.days.begin()->first, dayNumber(CallDate{1999, 12, 30}));
  EXPECT_EQ(t.days.rbegin()->first, dayNumber(CallDate{2000, 1, 1}));
  std::int64_t weekCalls = 0;
  for (const auto& day : t.weekdays)
    for (const std::int64_t calls : day) weekCalls += calls;
  EXPECT_EQ(weekCalls, 3);
  EXPECT_EQ(t.undated, 0);
  EXPECT_EQ(t.table.firstDate, "12-31-99");  // the first kept line
  EXPECT_EQ(t.table.lastDate, "12-30-99");   // the last kept line (12-29-99 came too late)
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
      {since,
       {{3, 2}, {1, 6}, {2, 8}, {0, 12}},
       {{sunday + 1, 1}, {sunday + 2, 1}, {sunday + 3, 1}, {sunday + 4, 1}},
       0},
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
// A date after the latest day a call may bear is no call, whatever the
// filters: not counted, not left out, and --days counts back from the newest
// date before it (a caller who types "called at 12:00 on 12-31-79" into his
// name steers nothing). A caller left out by name stays left out.
TEST(FilteredTally, DatesAfterTheLatestDayAreNoCalls) {
  const std::vector<Call> calls = {
      {"ANN", "01-01-89", 1},   {"EVIL", "12-31-79", 2},  {"BOB", "01-03-89", 3},
      {"SYSOP", "01-09-89", 4}, {"CAROL", "01-05-89", 5}, {"DAVE", "bad date", 6},
  };
  struct Case {
    const char* what;
    int days;
    std::vector<std::string> names;
    long latest;  // the latest day, as an offset from 1989-01-05
    std::int64_t calls, excluded, future;
    const char* lastDate;  // the last counted line's
  };
  const long base = dayNumber(CallDate{1989, 1, 5});
  for (const Case& c : std::vector<Case>{
           {"no latest day", 0, {}, LONG_MAX - base, 6, 0, 0, "bad date"},
           {"no filter", 0, {}, 0, 4, 0, 2, "bad date"},
           {"the latest day itself counts", 0, {}, 4, 5, 0, 1, "bad date"},
           {"--days=3 from the newest date not after it", 3, {}, 0, 2, 2, 2, "01-05-89"},
           {"--days=3 with no latest day", 3, {}, LONG_MAX - base, 1, 5, 0, "12-31-79"},
           {"left out by name first", 3, {"EVIL", "SYSOP"}, 0, 2, 4, 0, "01-05-89"},
       }) {
    RecordFilter filter;
    filter.days = c.days;
    filter.excludedNames = c.names;
    filter.latestDay = base + c.latest;
    const HourTally t = tallyThrough(filter, calls);
    EXPECT_EQ(t.calls, c.calls) << c.what;
    EXPECT_EQ(t.excluded, c.excluded) << c.what;
    EXPECT_EQ(t.future, c.future) << c.what;
    EXPECT_EQ(t.table.lastDate, c.lastDate) << c.what;
  }
}

// The latest day is the local date and a day's grace for time zones.
TEST(FilteredTally, TheLatestDayIsTheDayAfterTheLocalDate) {
  const std::time_t now = 1798761600 + 12 * 3600;  // 2027-01-01 12:00 UTC
  std::tm local{};
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  EXPECT_EQ(latestCallDay(now), dayNumber(CallDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}) + 1);
  EXPECT_GE(latestCallDay(now), dayNumber(CallDate{2027, 1, 1}));
  EXPECT_LE(latestCallDay(now), dayNumber(CallDate{2027, 1, 3}));
}

TEST(FilteredTally, KeepsEachDayWithoutAWeekOfItsOwn) { EXPECT_LT(sizeof(DayTally), 1024u); }

}  // namespace
}  // namespace records
