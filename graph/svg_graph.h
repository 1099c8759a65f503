#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "graph/layout.h"
#include "records/hour_tally.h"

namespace graph {

// One chart drawn in SVG units: its elements (no <svg> around them), its
// size, and the texts of its <title> and <desc> (UTF-8, not yet escaped).
struct SvgChart {
  std::string body;
  int width = 0;
  int height = 0;
  std::string title;
  std::string desc;
};

// How a chart is drawn: `wide`, 760 units across with text 12 units high
// (the SVG files, and a page at least 800 CSS pixels wide, where a unit is a
// pixel or more), or `narrow`, 360 units across with text 14 units high (a
// page on a phone, 320 to 800 pixels wide).
enum class ChartWidth { wide, narrow };

// The calls per half hour (index hour * 2, plus 1 from minute 30) as 48 bars
// standing on the axis, heights in proportion to the counts against a scale
// of round steps, the hours under them. Each bar is a group a keyboard
// reaches, its count in a <title> and an ARIA label and shown while it has
// the focus or the pointer; the values of the busiest bars (up to three whose
// labels keep clear of each other) are always shown.
SvgChart halfHourChart(const std::array<std::int64_t, 48>& slots, ChartWidth width = ChartWidth::wide);

// The calls by weekday (Monday first) and half hour as a heat map (7 rows of
// 48 when wide, 48 rows of 7 when narrow), each cell shaded by the steps of
// heatSteps and holding its count in a <title> and an ARIA label, with the
// hours and weekdays beside it, each weekday's total and the legend of the
// steps.
SvgChart weekChart(const std::array<std::array<std::int64_t, 48>, 7>& weekdays, ChartWidth width = ChartWidth::wide);

// The calls per day (day number as records::dayNumber gives it) over the span
// from the first to the last day as bars, grouped by dayGrouping, each bar
// as halfHourChart's.
SvgChart daysChart(const std::map<long, std::int64_t>& days, ChartWidth width = ChartWidth::wide);

// Names in a sentence: "A", "A and B", "A, B and C".
std::string namedList(const std::vector<std::string>& names);

// The half-hour slots holding the highest count, in order; none when every
// count is 0.
std::vector<int> busiestSlots(const std::array<std::int64_t, 48>& slots);

// The shade step (0 for none, 1 to 5) of a count against the busiest cell.
int heatStep(std::int64_t count, std::int64_t busiest);

// The lowest and highest count of each shade step 1 to 5 against the
// busiest cell; a step no count reaches holds low > high.
std::array<std::array<std::int64_t, 2>, 5> heatSteps(std::int64_t busiest);

// One bar of daysChart: the first day of its day, week, month or year and
// the calls in it.
struct DayGroup {
  long firstDay = 0;
  std::int64_t calls = 0;
};
enum class DayGrouping { day, week, month, year };

// How daysChart groups `days`: by day up to a span of 62 days, by week up to
// 70 weeks (490 days), by month up to ten years (3660 days), by year beyond.
DayGrouping dayGrouping(const std::map<long, std::int64_t>& days);

// Every group from the one of the first day to the one of the last, those
// without calls too; nothing for no days.
std::vector<DayGroup> dayGroups(const std::map<long, std::int64_t>& days, DayGrouping grouping);

// The name of a grouping's unit: "day", "week", "month" or "year".
std::string groupingName(DayGrouping grouping);

// The text of the group starting on day `start`: "YYYY-MM-DD" for a day or
// week (its Monday), "YYYY-MM" for a month, "YYYY" for a year.
std::string groupText(long start, DayGrouping grouping);

// The ISO text "YYYY-MM-DD" of a day number.
std::string dayText(long day);

// "HH:MM-HH:MM" of half-hour slot 0 to 47.
std::string slotText(int slot);

// The style sheet of the charts: light colours, and dark ones under
// prefers-color-scheme: dark.
std::string chartStyle();

// `chart` as an <svg> element for a page (scaled by its viewBox, no fixed
// size, of the class `widthClass` too when it is given), a group named by
// its <title> for a screen reader, with its <desc>.
std::string inlineSvg(const SvgChart& chart, std::string_view widthClass = {});

// Text as XML character data or a double-quoted attribute value (also in
// HTML): & < > " escaped, control characters as '?'.
std::string xmlEscaped(std::string_view utf8);

// The graph as a self-contained SVG file: the headings of `lines`, the
// half-hour chart of `tally`, and the speed (or connection) lines; a viewBox
// and no fixed size, light and dark colours, no external reference. Its
// <desc> says which calls the heading counts and which the bars.
std::string svgGraph(const GraphLines& lines, const records::HourTally& tally);

// The heat map of the week as a self-contained SVG file under the headings
// `title` and `period` (UTF-8).
std::string svgWeek(const records::HourTally& tally, std::string_view title, std::string_view period);

}  // namespace graph
