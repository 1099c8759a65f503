/*
 * Lays out small tallies and compares the resulting text character by character, since the graph
 * is a fixed grid in which one misplaced space shifts a bar off its hour. Small helpers translate
 * bar rows and columns counted from 1 into string positions, and the tests build on them to check
 * labels, bar heights and gaps. The rest covers the headings, the speed and connection lines,
 * counters too wide for their columns, and the failure for a tally without calls.
 */
#include "graph/layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "base/failure.h"
#include "tests/call_fixtures.h"

namespace graph {
namespace {

using testing_support::oneCallTally;

// Repeated here because the constant in layout.cc is in an unnamed namespace and cannot be reached
// from a test.
constexpr char kBlock = '\xDB';

// The body line of bar row r (15 is the top row, the first body line).
const std::string& barRow(const GraphLines& lines, int r) { return lines.body.at(15 - r); }

// Column c of a line, counting from 1.
char column(const std::string& line, int c) { return line.at(static_cast<std::size_t>(c - 1)); }

// How many rows the bar in `c` reaches, checking that it is one unbroken bar
// standing on row 1.
int barHeight(const GraphLines& lines, int c) {
  // Climbs from row 1 and stops at the first row without the bar character, so a bar that floats
  // above the base counts as height 0.
  int height = 0;
  while (height < 15 && column(barRow(lines, height + 1), c) == lines.barChar) ++height;
  // Above the top everything must be blank; this catches a gap inside a bar, which the climb alone
  // would take for its end.
  for (int r = height + 1; r <= 15; ++r) EXPECT_EQ(column(barRow(lines, r), c), ' ') << "column " << c << " row " << r;
  return height;
}

// clang-format off
const std::string kHourLine =
    "      0  1  2  3  4  5  6  7  8  9  10 11 12 13 14 15 16 17 18 19 20 21 22 23  ";
// 24 spaces, 31 characters of text and 24 spaces make the 79 columns.
const std::string kCaption =
    "                        Time of Day (In 24 Hour Format)                        ";
// clang-format on

TEST(Layout, OneCallInGraphicsModeColumnByColumn) {
  GraphSettings options;
  options.pcGraphics = true;
  const GraphLines lines = layoutGraph(oneCallTally(), options);

  EXPECT_EQ(lines.barChar, kBlock);
  // 15 bar rows, the base line, the hours, the caption and one speed line. The assertion ends the
  // test on a wrong count, before the fixed indexes below are used.
  ASSERT_EQ(lines.body.size(), 19u);
  for (const auto& line : lines.body) EXPECT_EQ(line.size(), 79u) << "line: " << line;

  for (int r = 15; r >= 1; --r) {
    const std::string& row = barRow(lines, r);
    // The margins follow from a peak of 2 with integer division: 2 on row 15, two thirds of it (4
    // / 3 = 1) on row 10 and one third (2 / 3 = 0) on row 5.
    const std::string margin = r == 15 ? "  2 " : r == 10 ? "  1 " : r == 5 ? "  0 " : "    ";
    EXPECT_EQ(row.substr(0, 4), margin) << "row " << r;
    EXPECT_EQ(column(row, 5), '\xB3') << "row " << r;
    // Hour 14's first-half bar is column 49 (7 + 3 x 14); 15 x 7.5 / 2 gives 7 rows.
    for (int c = 6; c <= 79; ++c) {
      // One call at a peak of 2 is 1 x 15 / 2 = 7.5, rounded down to 7 rows.
      const char expected = (c == 49 && r <= 7) ? kBlock : ' ';
      EXPECT_EQ(column(row, c), expected) << "row " << r << " column " << c;
    }
  }
  // The corner is in column 5, right under the vertical axis, and 4 + 1 + 72 + 2 characters fill
  // the line.
  EXPECT_EQ(lines.body[15], "  0 \xC0" + std::string(72, '\xC4') + "  ");
  EXPECT_EQ(lines.body[16], kHourLine);
  EXPECT_EQ(lines.body[17], kCaption);
  EXPECT_EQ(lines.body[18], "         Baud Rates/# of calls  300 -     0   1200 -     0    2400 -     1     ");
  // The 2400 count right-justified in columns 70 to 74.
  EXPECT_EQ(lines.body[18].substr(69, 5), "    1");

  // With no board name a single space stands between "Graph of" and "Usage".
  EXPECT_EQ(lines.title, "Graph of Usage: No. of Calls vs Time");
  EXPECT_EQ(lines.period, "For Period from 01-02-89 to 01-02-89 - Representing 1 Calls");
}

TEST(Layout, OneCallInAsciiMode) {
  const GraphLines lines = layoutGraph(oneCallTally(), GraphSettings{});
  EXPECT_EQ(lines.barChar, '#');
  ASSERT_EQ(lines.body.size(), 19u);
  const std::string empty = "    !" + std::string(74, ' ');
  // 5 characters up to the axis and 43 spaces put the bar in column 49, the same column as in
  // graphics mode; 30 more spaces complete the 79.
  const std::string bar = "    !" + std::string(43, ' ') + "#" + std::string(30, ' ');
  for (int r = 1; r <= 15; ++r) {
    std::string expected = r <= 7 ? bar : empty;
    if (r == 15) expected.replace(0, 4, "  2 ");
    if (r == 10) expected.replace(0, 4, "  1 ");
    if (r == 5) expected.replace(0, 4, "  0 ");
    EXPECT_EQ(barRow(lines, r), expected) << "row " << r;
  }
  EXPECT_EQ(lines.body[15], "  0 " + std::string(73, '-') + "  ");
  EXPECT_EQ(lines.body[16], kHourLine);
}

// Labels are shortened by cutting, not rounding, and each row is shortened on its own, so one
// graph can mix forms: a peak of 10000 gives 10k on row 15 but 6666 and 3333 in full below. The
// last case is close to the 64-bit limit, where doubling the peak before dividing by 3 would
// overflow.
TEST(Layout, RowLabelsNeverCut) {
  struct Case {
    std::int64_t peak;
    std::string row15, row10, row5;
  } cases[] = {
      {2, "  2 ", "  1 ", "  0 "},
      {4, "  4 ", "  2 ", "  1 "},
      {6, "  6 ", "  4 ", "  2 "},
      {14, " 14 ", "  9 ", "  4 "},
      {20, " 20 ", " 13 ", "  6 "},
      {998, "998 ", "665 ", "332 "},
      {1000, "1000", "666 ", "333 "},
      {1234, "1234", "822 ", "411 "},
      {9998, "9998", "6665", "3332"},
      {10000, "10k ", "6666", "3333"},
      {12345, "12k ", "8230", "4115"},
      {999998, "999k", "666k", "333k"},
      {1000000, " 1M ", "666k", "333k"},
      {1500000, " 1M ", " 1M ", "500k"},
      {999999998, "999M", "666M", "333M"},
      {1234567890, " 1G ", "823M", "411M"},
      {std::int64_t{123456789012}, "123G", "82G ", "41G "},
      {std::numeric_limits<std::int64_t>::max() - 1, " 9E ", " 6E ", " 3E "},
  };
  for (const auto& c : cases) {
    records::CallTally t;
    t.peak = c.peak;
    t.firstHalf[0] = c.peak;
    const GraphLines lines = layoutGraph(t, GraphSettings{});
    EXPECT_EQ(barRow(lines, 15).substr(0, 4), c.row15) << "peak: " << c.peak;
    EXPECT_EQ(barRow(lines, 10).substr(0, 4), c.row10) << "peak: " << c.peak;
    EXPECT_EQ(barRow(lines, 5).substr(0, 4), c.row5) << "peak: " << c.peak;
    for (int r = 1; r <= 15; ++r) {
      // Even the longest label leaves the line at 79 characters and the axis in column 5, so the
      // bars do not move with the size of the peak.
      EXPECT_EQ(barRow(lines, r).size(), 79u) << "peak: " << c.peak << " row " << r;
      EXPECT_EQ(column(barRow(lines, r), 5), '!') << "peak: " << c.peak << " row " << r;
      if (r != 15 && r != 10 && r != 5) {
        EXPECT_EQ(barRow(lines, r).substr(0, 4), "    ") << "peak: " << c.peak << " row " << r;
      }
    }
  }
}

// The boundaries where the unit changes. 999999 becomes 999k, which fits in 4 characters, while
// 1000000 would be 1000k with 5 and is therefore divided once more to 1M.
TEST(Layout, RowLabelTexts) {
  struct Case {
    std::int64_t value;
    std::string label;
  } cases[] = {
      // clang-format off
      {0, "0"},        {7, "7"},         {999, "999"},       {1234, "1234"},
      {9999, "9999"},  {10000, "10k"},   {12345, "12k"},     {999999, "999k"},
      {1000000, "1M"}, {9999999, "9M"},  {999999999, "999M"}, {1000000000, "1G"},
      {999999999999, "999G"}, {1000000000000, "1T"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(rowLabel(c.value), c.label) << "value: " << c.value;
}

// Heights are rounded down, so a small count may show no bar at all: at a peak of 1234, 82 calls
// give 0.997 rows and 83 give 1.009, hence heights 0 and 1. The full bars at 6, 14, 22 and 26 show
// on which side of 15 the single-precision scale falls.
TEST(Layout, BarHeightsFromTheSinglePrecisionScale) {
  struct Case {
    std::int64_t peak;
    std::int64_t count;
    int height;
  } cases[] = {
      {2, 1, 7},    {2, 2, 15},   {4, 3, 11},   {6, 6, 15},       {14, 14, 14},  {14, 13, 13},  {20, 1, 0},
      {20, 20, 15}, {22, 22, 15}, {26, 26, 14}, {1234, 1234, 14}, {1234, 82, 0}, {1234, 83, 1},
  };
  for (const auto& c : cases) {
    // Each case is run once for either half of the hour, because the two halves are scaled and
    // drawn by separate statements.
    for (bool second : {false, true}) {
      records::CallTally t;
      t.peak = c.peak;
      (second ? t.secondHalf : t.firstHalf)[23] = c.count;
      const GraphLines lines = layoutGraph(t, GraphSettings{});
      // Hour 23: first half in column 76, second half in column 77.
      EXPECT_EQ(barHeight(lines, second ? 77 : 76), c.height)
          << "peak: " << c.peak << " count: " << c.count << " second half: " << second;
      // The other half has no calls and must stay empty, so a count drawn in the wrong half is
      // noticed.
      EXPECT_EQ(barHeight(lines, second ? 76 : 77), 0) << "peak: " << c.peak;
    }
  }
}

// Gives the 48 half hours the counts 1 to 48, so the bars rise from left to right. With a peak of
// 48 the expected height is a plain product: 3 calls give 0.9375 and no row, 4 give 1.25 and one
// row, 48 give all 15.
TEST(Layout, EveryBarInItsColumns) {
  records::CallTally t;
  t.peak = 48;
  for (int h = 0; h < 24; ++h) {
    t.firstHalf[h] = 2 * h + 1;
    t.secondHalf[h] = 2 * h + 2;
  }
  const GraphLines lines = layoutGraph(t, GraphSettings{});
  for (int h = 0; h < 24; ++h) {
    // 15 / 48 is exactly 0.3125.
    EXPECT_EQ(barHeight(lines, 7 + 3 * h), static_cast<int>((2 * h + 1) * 0.3125)) << "hour " << h;
    EXPECT_EQ(barHeight(lines, 8 + 3 * h), static_cast<int>((2 * h + 2) * 0.3125)) << "hour " << h;
    // Every hour takes three columns, the first of them a blank that keeps its two bars apart from
    // the hour before.
    EXPECT_EQ(barHeight(lines, 6 + 3 * h), 0) << "gap of hour " << h;
  }
}

// The second line appears as soon as one of its three speeds has a call, and then shows the other
// two with 0. Each of the three is therefore tried alone.
TEST(Layout, SecondSpeedLineOnlyWithFastCalls) {
  struct Case {
    std::array<std::int64_t, 6> speeds;
    std::size_t lines;
    std::string last;
  } cases[] = {
      // clang-format off
      {{5, 7, 9, 0, 0, 0}, 19,
       "         Baud Rates/# of calls  300 -     5   1200 -     7    2400 -     9     "},
      {{0, 0, 0, 1, 0, 0}, 20,
       "                               4800 -     1   9600 -     0   19200 -     0     "},
      {{0, 0, 0, 0, 1, 0}, 20,
       "                               4800 -     0   9600 -     1   19200 -     0     "},
      {{0, 0, 0, 0, 0, 1}, 20,
       "                               4800 -     0   9600 -     0   19200 -     1     "},
      {{99999, 0, 0, 12, 345, 99999}, 20,
       "                               4800 -    12   9600 -   345   19200 - 99999     "},
      // clang-format on
  };
  for (const auto& c : cases) {
    records::CallTally t = oneCallTally();
    t.speedCounts = c.speeds;
    const GraphLines lines = layoutGraph(t, GraphSettings{});
    ASSERT_EQ(lines.body.size(), c.lines) << "speeds: " << c.speeds[0] << " " << c.speeds[3];
    EXPECT_EQ(lines.body.back(), c.last);
    // The speed texts stand one above the other: 300/4800 end in column 35,
    // 1200/9600 in column 50, 2400/19200 in column 66.
    const std::string& first = lines.body[18];
    // Positions count from 0 here and columns from 1: position 32 with length 3 is columns 33 to
    // 35.
    EXPECT_EQ(first.substr(32, 3), "300");
    EXPECT_EQ(first.substr(46, 4), "1200");
    EXPECT_EQ(first.substr(62, 4), "2400");
    if (c.lines == 20) {
      EXPECT_EQ(c.last.substr(31, 4), "4800");
      EXPECT_EQ(c.last.substr(46, 4), "9600");
      EXPECT_EQ(c.last.substr(61, 5), "19200");
    }
  }
}

// A count wider than its 5 columns is not cut; the line grows instead. 6 digits make it 80
// characters.
TEST(Layout, LongSpeedCountersWrittenWhole) {
  records::CallTally t = oneCallTally();
  t.speedCounts = {123456, 0, 0, 0, 0, 0};
  GraphLines lines = layoutGraph(t, GraphSettings{});
  EXPECT_EQ(lines.body[18], "         Baud Rates/# of calls  300 - 123456   1200 -     0    2400 -     0     ");
  EXPECT_EQ(lines.body[18].size(), 80u);

  // Beyond 32 bits, to show that both the speed line and the sum in the period heading keep the
  // whole number.
  t.speedCounts = {0, 0, 0, 0, 0, 10000000000};
  lines = layoutGraph(t, GraphSettings{});
  EXPECT_EQ(lines.body[19], "                               4800 -     0   9600 -     0   19200 - 10000000000     ");
  EXPECT_EQ(lines.period, "For Period from 01-02-89 to 01-02-89 - Representing 10000000000 Calls");
}

// The board name goes in as given, with its own spaces as the only separators. A name of two
// spaces is not empty, so both are kept rather than replaced by the single default space.
TEST(Layout, Headings) {
  struct Case {
    std::string board;
    std::string title;
  } cases[] = {
      {"", "Graph of Usage: No. of Calls vs Time"},
      {" WAYPOINT BBS ", "Graph of WAYPOINT BBS Usage: No. of Calls vs Time"},
      {"  ", "Graph of  Usage: No. of Calls vs Time"},
  };
  for (const auto& c : cases) {
    GraphSettings options;
    options.boardName = c.board;
    EXPECT_EQ(layoutGraph(oneCallTally(), options).title, c.title) << "board: [" << c.board << "]";
  }
  EXPECT_EQ(titleHeading(GraphSettings{}).size(), 36u);
}

// The sum is taken over the speed counters alone: 1 + 2 + 3 + 4 + 5 + 6 = 21. The second set
// passes the 32-bit range, both in single counters and in the total.
TEST(Layout, PeriodCountsTheSixSpeedsIn64Bits) {
  records::CallTally t = oneCallTally();
  t.firstDate = "12-30-88";
  t.lastDate = "01-05-89";
  t.speedCounts = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(periodHeading(t), "For Period from 12-30-88 to 01-05-89 - Representing 21 Calls");
  t.speedCounts = {3000000000, 3000000000, 0, 0, 0, 40000};
  EXPECT_EQ(periodHeading(t), "For Period from 12-30-88 to 01-05-89 - Representing 6000040000 Calls");
  // Calls at other speeds are in the bars but not in the count.
  t.speedCounts = {};
  EXPECT_EQ(periodHeading(t), "For Period from 12-30-88 to 01-05-89 - Representing 0 Calls");
}

// The peak is the divisor of the scale, so a tally with peak 0 must be refused before any bar is
// computed.
TEST(Layout, NoCallsIsADivisionByZero) {
  try {
    layoutGraph(records::CallTally{}, GraphSettings{});
    // Reached only when layoutGraph returns normally; without it a missing exception would let the
    // test pass.
    FAIL() << "no failure";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(failure.kind, base::FailureKind::noCalls);
    EXPECT_STREQ(failure.what(), "No calls found in CALLERS.LOG");
  }
}

// The connection lines keep the speed lines' grid: counts right-justified
// in columns 39-43, 54-58 and 70-74 (and 24-28 for web), 79 characters.
TEST(Layout, ConnectionLinesInTheSpeedGrid) {
  struct Case {
    std::array<std::int64_t, 7> counts;
    std::string first, second;
  } cases[] = {
      {{1234, 56, 0, 0, 0, 0, 0},
       "      Connections/# of calls Telnet -  1234    SSH -    56  RLogin -     0     ",
       "                 Web -     0  Modem -     0  Local -     0   Other -     0     "},
      {{1, 2, 3, 4, 5, 6, 7},
       "      Connections/# of calls Telnet -     1    SSH -     2  RLogin -     3     ",
       "                 Web -     4  Modem -     5  Local -     6   Other -     7     "},
      {{99999, 99999, 99999, 99999, 99999, 99999, 99999},
       "      Connections/# of calls Telnet - 99999    SSH - 99999  RLogin - 99999     ",
       "                 Web - 99999  Modem - 99999  Local - 99999   Other - 99999     "},
  };
  // A real speed line serves as the ruler, so the two kinds of line are compared with each other
  // and not just with fixed texts.
  const std::string speeds = layoutGraph(oneCallTally(), GraphSettings{}).body[18];
  for (const auto& c : cases) {
    const std::array<std::string, 2> lines = connectionLines(c.counts);
    EXPECT_EQ(lines[0], c.first);
    EXPECT_EQ(lines[1], c.second);
    for (const std::string& line : lines) {
      ASSERT_EQ(line.size(), 79u) << line;
      // " - " in the same columns as the speed line's.
      for (std::size_t at : {35u, 50u, 66u}) EXPECT_EQ(line.substr(at, 3), speeds.substr(at, 3)) << line;
    }
    // The web count has no counterpart in the speed line, so its separator is checked by position:
    // columns 21 to 23, just before the count in 24 to 28.
    EXPECT_EQ(lines[1].substr(20, 3), " - ");
  }
  // A count of 6 digits is written whole and pushes the rest of its line.
  const std::array<std::string, 2> wide = connectionLines({123456, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(wide[0].substr(38, 6), "123456");
  EXPECT_EQ(wide[0].size(), 80u);
}

}  // namespace
}  // namespace graph
