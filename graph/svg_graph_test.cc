/*
 * Checks the charts at two levels: the arithmetic that sorts counts into shades and days into
 * groups, and the SVG text built on it. The arithmetic tests walk tables with rows on both sides
 * of a limit, so a limit moved by one fails. The chart tests fill a few slots by hand and read the
 * result as plain text, by regular expression or substring, so they depend on the spelling and
 * order of attributes. One helper turns written dates into day numbers and also serves to check
 * the way back from text.
 */
#include "graph/svg_graph.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "records/call_date.h"

namespace graph {
namespace {

long day(int year, int month, int dayOfMonth) { return records::dayNumber(records::CallDate{year, month, dayOfMonth}); }

// The value of attribute `name` in every element <`tag` ...> of `svg`.
std::vector<double> attributeValues(const std::string& svg, const std::string& tag, const std::string& name) {
  // An element without the attribute, or whose value is no plain number, adds nothing, so the
  // result can be shorter than the number of elements. A caller has to check the size before it
  // indexes.
  std::vector<double> values;
  const std::regex element("<" + tag + "\\b[^>]*>");
  // The word boundary keeps y from matching inside ry, and x inside rx.
  const std::regex attribute("\\b" + name + "=\"([-0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
    std::smatch match;
    // The match holds iterators into the searched string, so the text needs a name and has to live
    // until match[1] is read.
    const std::string text = it->str();
    if (std::regex_search(text, match, attribute)) values.push_back(std::stod(match[1]));
  }
  return values;
}

TEST(HeatSteps, SplitTheCountsUpToTheBusiestIntoFifths) {
  struct Case {
    std::int64_t busiest;
    std::array<std::array<std::int64_t, 2>, 5> steps;
  };
  // Step k ends at the whole part of busiest * k / 5, and the next step starts one above. For 12
  // the ends are 2, 4, 7, 9 and 12. For 1 the first four ends are 0, which leaves the empty range
  // 1 to 0.
  const std::vector<Case> cases = {
      {1, {{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}}}},  // only the top step is reached
      {5, {{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}}},
      {12, {{{1, 2}, {3, 4}, {5, 7}, {8, 9}, {10, 12}}}},
      {100, {{{1, 20}, {21, 40}, {41, 60}, {61, 80}, {81, 100}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heatSteps(c.busiest), c.steps) << c.busiest;
    // Every count falls in the step whose range holds it, the edges too.
    for (std::int64_t count = 1; count <= c.busiest; ++count) {
      const int step = heatStep(count, c.busiest);
      // The counts start at 1 because step 0 has no range: step - 1 would wrap round to a huge
      // index.
      const auto& range = c.steps[static_cast<std::size_t>(step - 1)];
      EXPECT_TRUE(range[0] <= count && count <= range[1]) << count << " of " << c.busiest << " in step " << step;
    }
    EXPECT_EQ(heatStep(0, c.busiest), 0);
  }
  // Near this limit a count times 5 no longer fits: (most / 5 + 1) * 5 is most + 3. The two counts
  // around most / 5 pin the end of step 1 where such a product would overflow.
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(heatSteps(most)[4][1], most);  // no overflow on the way
  EXPECT_EQ(heatStep(most, most), 5);
  EXPECT_EQ(heatStep(most / 5, most), 1);
  EXPECT_EQ(heatStep(most / 5 + 1, most), 2);
}

TEST(DayNumbers, GiveTheirWeekdayAndDate) {
  EXPECT_EQ(records::weekdayOfDayNumber(0), 3);  // 1970-01-01, a Thursday
  EXPECT_EQ(records::weekdayOfDayNumber(day(2025, 3, 3)), 0);
  EXPECT_EQ(records::weekdayOfDayNumber(day(2025, 3, 9)), 6);
  EXPECT_EQ(records::weekdayOfDayNumber(day(1969, 12, 29)), 0);  // before day 0
  // A round trip from date to number to text and back to the number. The dates include leap days
  // of years divisible by 400 and day -1; the fixed substr offsets need a year of four digits.
  for (const long d : {day(1600, 2, 29), day(1969, 12, 31), day(2000, 2, 29), day(2079, 12, 31), day(9999, 12, 31)})
    EXPECT_EQ(
        day(std::stoi(dayText(d).substr(0, 4)), std::stoi(dayText(d).substr(5, 2)), std::stoi(dayText(d).substr(8, 2))),
        d)
        << dayText(d);
  EXPECT_EQ(dayText(day(2000, 2, 29)), "2000-02-29");
}

TEST(DayGroups, AreDaysThenWeeksFromMondayThenMonths) {
  struct Case {
    long first;
    long last;
    DayGrouping grouping;
    std::size_t groups;
    std::string firstStart;
  };
  // Spans count both end days: 1 March to 1 May is 31 + 30 + 1 = 62 days, the last span drawn by
  // day. Groups count the partly covered ones at the ends: December 1999 to June 2001 is 1 + 12 +
  // 6 = 19 months.
  const std::vector<Case> cases = {
      {day(2025, 3, 4), day(2025, 3, 4), DayGrouping::day, 1, "2025-03-04"},
      {day(2025, 3, 1), day(2025, 5, 1), DayGrouping::day, 62, "2025-03-01"},
      {day(2025, 3, 1), day(2025, 5, 2), DayGrouping::week, 10, "2025-02-24"},  // 63 days, from Monday
      {day(2024, 1, 1), day(2025, 5, 4), DayGrouping::week, 70, "2024-01-01"},  // 490 days
      {day(2024, 1, 1), day(2025, 5, 5), DayGrouping::month, 17, "2024-01-01"},
      {day(1999, 12, 31), day(2001, 6, 1), DayGrouping::month, 19, "1999-12-01"},
      {day(2015, 1, 1), day(2025, 1, 7), DayGrouping::month, 121, "2015-01-01"},  // 3660 days
      {day(2015, 1, 1), day(2025, 1, 8), DayGrouping::year, 11, "2015-01-01"},
      {day(1, 3, 1), day(9999, 12, 31), DayGrouping::year, 9999, "0001-01-01"},  // bounded by the calendar
  };
  for (const Case& c : cases) {
    // A map keeps the first value given for a key, so on a single day the three entries collapse
    // into the one with 3. Elsewhere the middle entry lands between the ends and shows that inner
    // groups collect their calls too.
    const std::map<long, std::int64_t> days = {{c.first, 3}, {(c.first + c.last) / 2, 1}, {c.last, 5}};
    ASSERT_EQ(dayGrouping(days), c.grouping) << dayText(c.first) << " to " << dayText(c.last);
    const std::vector<DayGroup> groups = dayGroups(days, c.grouping);
    // An assertion that stops the test, since front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ(groups.size(), c.groups) << dayText(c.first) << " to " << dayText(c.last);
    EXPECT_EQ(dayText(groups.front().firstDay), c.firstStart);
    // The group text is the start of the ISO date: 4 characters for a year, 7 for a month, all 10
    // for a day or a week.
    const std::size_t groupLength = c.grouping == DayGrouping::month ? 7 : c.grouping == DayGrouping::year ? 4 : 10;
    EXPECT_EQ(groupText(groups.front().firstDay, c.grouping), c.firstStart.substr(0, groupLength));
    std::int64_t calls = 0;
    for (const DayGroup& group : groups) calls += group.calls;
    EXPECT_EQ(calls, c.first == c.last ? 3 : 9);  // one day: the first of the three counts
    EXPECT_EQ(groups.front().calls >= 3, true);
    EXPECT_LE(groups.back().firstDay, c.last);
  }
  EXPECT_TRUE(dayGroups({}, DayGrouping::day).empty());
}

TEST(HalfHourChart, BarsStandOnTheAxisInProportionToTheirCounts) {
  std::array<std::int64_t, 48> slots{};
  slots[0] = 1;
  slots[12] = 6;
  slots[13] = 7;  // one bulletin row apart at most, told apart here
  slots[47] = 40;
  const SvgChart chart = halfHourChart(slots);
  // Four values are expected for 48 slots: a slot without calls has no rect. They come in slot
  // order, so index 0 is the count 1 and index 3 the count 40.
  const std::vector<double> y = attributeValues(chart.body, "rect", "y");
  const std::vector<double> height = attributeValues(chart.body, "rect", "height");
  ASSERT_EQ(y.size(), 4u);
  ASSERT_EQ(height.size(), 4u);
  // SVG y grows downwards, so a bar's foot is y + height. The axis lies at 236, and the tallest
  // bar, 220 high, starts at 16.
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_DOUBLE_EQ(y[i] + height[i], 236) << "bar " << i;
  EXPECT_NEAR(height[2] / height[1], 7.0 / 6.0, 0.01);
  EXPECT_NEAR(height[3] / height[0], 40.0, 0.5);
  EXPECT_EQ(height[3], 220);  // 40 is the top of the scale 0-40
  EXPECT_NE(chart.body.find("<title>06:30-06:59: 7 calls</title>"), std::string::npos);
  EXPECT_NE(chart.body.find("<title>00:00-00:29: 1 call</title>"), std::string::npos);
  EXPECT_NE(chart.desc.find("23:30-23:59 with 40 calls"), std::string::npos);
  EXPECT_EQ(chart.body.find("textLength"), std::string::npos);
}

TEST(WeekChart, ShadesEachCellByItsStepAndTotalsEachRow) {
  std::array<std::array<std::int64_t, 48>, 7> week{};
  // With 10 as the busiest each step is two counts wide, so 2 and 6 are the highest counts of
  // steps 1 and 3.
  week[0][16] = 10;  // Monday 08:00, the busiest
  week[0][17] = 2;   // step 1
  week[6][47] = 6;   // Sunday 23:30, step 3
  const SvgChart chart = weekChart(week);
  EXPECT_NE(chart.body.find("class=\"hb-s5\" fill=\"#0000aa\"><title>Mon 08:00-08:29: 10 calls</title>"),
            std::string::npos);
  EXPECT_NE(chart.body.find("class=\"hb-s1\" fill=\"#7878d2\"><title>Mon 08:30-08:59: 2 calls</title>"),
            std::string::npos);
  EXPECT_NE(chart.body.find("class=\"hb-s3\" fill=\"#4646c1\"><title>Sun 23:30-23:59: 6 calls</title>"),
            std::string::npos);
  EXPECT_NE(chart.body.find("aria-label=\"Sun 23:30-23:59: 6 calls\""), std::string::npos);
  EXPECT_NE(chart.body.find("<title>Wed 12:00-12:29: 0 calls</title>"), std::string::npos);
  // Unlike the bars, cells without calls are drawn too, which makes 336 cells and 342 rects in
  // all.
  EXPECT_EQ(attributeValues(chart.body, "rect", "x").size(), 7u * 48u + 6u);  // cells and legend swatches
  EXPECT_NE(chart.body.find(">12</text>"), std::string::npos);                // Monday's total
  EXPECT_NE(chart.body.find(">1\u20132</text>"), std::string::npos);          // the legend's first step
  EXPECT_NE(chart.desc.find("Mon 08:00-08:29 with 10 calls"), std::string::npos);
}

TEST(Svg, EscapesTextForXml) {
  // The apostrophe stays as it is, and the two bytes of the accented letter pass through
  // unchanged; only the control characters 01 and 7F become question marks.
  EXPECT_EQ(xmlEscaped("<Tom & \"Jerry's\">\x01\x7F\xC3\xA9"), "&lt;Tom &amp; &quot;Jerry's&quot;&gt;??\xC3\xA9");
}

}  // namespace
}  // namespace graph
