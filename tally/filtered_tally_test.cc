#include "tally/filtered_tally.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace tally
