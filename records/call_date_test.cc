/*
 * Checks the date functions against fixed tables and by a round trip through the day numbers. The
 * tables hold the edges where a reader must change its answer: the century pivot, leap days, mixed
 * separators and wrong lengths. Failure messages carry the input, so a broken row can be told from
 * its neighbours.
 */
#include "records/call_date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace records {
namespace {

TEST(CallDate, ReadsLogDateFields) {
  struct Case {
    std::string field;
    int year, month, day;  // year 0: no date
  };
  // The years 79 and 80 sit on either side of the pivot. February 29 is accepted for 00 and 96 but
  // refused for 99, which shows that the century is settled before the day is checked.
  const std::vector<Case> cases = {
      // clang-format off
      {"01-02-89", 1989, 1, 2},  {"12/31/79", 2079, 12, 31}, {"01-01-80", 1980, 1, 1},
      {"02-29-00", 2000, 2, 29}, {"02-29-99", 0, 0, 0},       {"02-29-96", 1996, 2, 29},
      {"13-01-89", 0, 0, 0},     {"00-10-89", 0, 0, 0},       {"04-31-89", 0, 0, 0},
      {"01-02/89", 0, 0, 0},     {"1-02-89 ", 0, 0, 0},       {"01-02-8", 0, 0, 0},
      {"", 0, 0, 0},             {"?1-02-89", 0, 0, 0},       {"01.02.89", 0, 0, 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    const CallDate date = dateOfField(c.field);
    EXPECT_EQ(date.year, c.year) << c.field;
    // Without a date only the year is checked, since year 0 alone marks it.
    if (c.year != 0) {
      EXPECT_EQ(date.month, c.month) << c.field;
      EXPECT_EQ(date.day, c.day) << c.field;
    }
  }
}

TEST(CallDate, ReadsDigitsAtAPlace) {
  struct Case {
    const char* text;
    std::size_t at, count;
    int value;  // -1: not that many digits there
  };
  // Zero digits exactly at the end give 0, but one place further gives -1. '/' and ':' are the
  // characters just before '0' and just after '9', so they catch a range check that is off by one.
  for (const Case& c : std::vector<Case>{{"2025-03-09", 0, 4, 2025},
                                         {"2025-03-09", 8, 2, 9},
                                         {"2025-03-09", 3, 3, -1},
                                         {"12", 1, 2, -1},
                                         {"12", 2, 0, 0},
                                         {"12", 3, 0, -1},
                                         {"0x", 0, 2, -1},
                                         {"/9", 0, 2, -1},
                                         {":9", 0, 2, -1}})
    EXPECT_EQ(digitsAt(c.text, c.at, c.count), c.value) << c.text << " at " << c.at;
}

TEST(CallDate, ReadsIsoDatesAndWritesThem) {
  // Must stop the test on failure, as the next line dereferences the optional.
  ASSERT_TRUE(isoDateOf("1989-01-02"));
  EXPECT_EQ(isoText(*isoDateOf("1989-01-02")), "1989-01-02");
  EXPECT_EQ(fieldText(*isoDateOf("2079-12-31")), "12-31-79");
  // "0000-01-01" has the right form and fails only because years start at 1.
  for (const char* bad : {"1989-1-02", "1989-02-30", "89-01-02", "1989/01/02", "1989-01-02x", "", "0000-01-01"})
    EXPECT_FALSE(isoDateOf(bad)) << bad;
}

TEST(CallDate, NumbersDaysAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(dayNumber({1970, 1, 1}), 0);
  EXPECT_EQ(dayNumber({1969, 12, 31}), -1);
  // 2000 is divisible by 400 and has a leap day in between; 1900, next, is not and has none.
  EXPECT_EQ(dayNumber({2000, 3, 1}) - dayNumber({2000, 2, 28}), 2);
  EXPECT_EQ(dayNumber({1900, 3, 1}) - dayNumber({1900, 2, 28}), 1);
  EXPECT_EQ(dayNumber({1990, 1, 1}) - dayNumber({1989, 12, 31}), 1);
  // These 100 years hold 25 leap days, so 36525 days, and the first and last lie one less apart.
  EXPECT_EQ(dayNumber({2079, 12, 31}) - dayNumber({1980, 1, 1}), 36524);
}

// Day numbers back to dates over the whole range of valid dates, and the
// weekdays of days known from the calendar.
TEST(CallDate, TurnsDayNumbersBackIntoDatesAndWeekdays) {
  // Walking every day number, not samples, reaches each era and century boundary; ASSERT stops at
  // the first mismatch rather than reporting millions.
  const long first = dayNumber(CallDate{1, 1, 1});
  const long last = dayNumber(CallDate{9999, 12, 31});
  for (long day = first; day <= last; ++day) {
    const CallDate date = dateOfDayNumber(day);
    ASSERT_TRUE(validDate(date)) << day;
    ASSERT_EQ(dayNumber(date), day);
  }
  struct Case {
    const char* date;
    int weekday;  // Monday 0
  };
  // clang-format off
  for (const Case& c : std::vector<Case>{{"2025-03-03", 0}, {"2025-03-09", 6}, {"1970-01-01", 3},
                                         {"1969-12-31", 2}, {"1989-01-01", 6}, {"2000-02-29", 1},
                                         {"0001-01-01", 0}, {"9999-12-31", 4}})
    // clang-format on
    EXPECT_EQ(weekdayOf(*isoDateOf(c.date)), c.weekday) << c.date;
}

}  // namespace
}  // namespace records
