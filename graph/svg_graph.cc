/*
 * Turns call counts into SVG text. Each chart builder returns an SvgChart with its size, title,
 * description and body markup, and a wrapper then adds the root element: inlineSvg for use inside
 * a page, standaloneSvg for a document that carries its own stylesheet. svgGraph and svgWeek build
 * such a chart first, then shift its body down under a heading and wrap the result. Colours appear
 * twice, as plain attributes in the markup and as class rules in chartStyle, and the class rules
 * win where the stylesheet applies. Text from callers goes through xmlEscaped on its way into the
 * markup, while body strings are already markup and are inserted unchanged.
 */
#include "graph/svg_graph.h"

#include <algorithm>
#include <cstdio>

#include "graph/utf8_text.h"
#include "records/call_date.h"

namespace graph {

namespace {

// Every chart is this wide; pages scale it by the viewBox.
constexpr int kWidth = 760;
constexpr int kFontSize = 12;

// The opacity of the cells of shade steps 1 to 5 over the background.
constexpr std::array<double, 5> kStepOpacity = {0.25, 0.45, 0.65, 0.82, 1};

// The step must be 1 to 5, since step - 1 indexes the table; callers handle step 0 without an
// opacity.
std::string stepOpacity(int step) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", kStepOpacity[static_cast<std::size_t>(step - 1)]);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// Monday first, in the order of the rows that weekChart receives.
constexpr std::array<const char*, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A coordinate with at most two decimals, no trailing zeros.
std::string number(double value) {
  // Zeros are stripped first and the point after them: 12.50 becomes 12.5 and 300.00 becomes 300.
  // The point stops the loop, so the zeros of 300 itself stay.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  // A tiny negative value such as -0.001 prints as -0.00 and would otherwise end up as -0.
  if (out == "-0") out = "0";
  return out;
}

// Integers take this overload and skip the formatting. A long or size_t argument would be
// ambiguous between the two, so such values need a cast first.
std::string number(int value) { return std::to_string(value); }

// Rounded to two decimals, as number writes it.
double rounded(double value) { return static_cast<double>(static_cast<long long>(value * 100 + 0.5)) / 100; }

std::string callsText(std::int64_t calls) {
  return std::to_string(calls) + (calls == 1 ? " call" : " calls");
}

// The top of a scale for counts up to `highest` in four or five round steps
// (1, 2 or 5 times a power of ten), and that step.
struct Scale {
  // The defaults serve a chart without calls: its axis runs from 0 to 1, and the divisions by top
  // stay defined.
  std::int64_t top = 1;
  std::int64_t step = 1;
};

// Tries the steps 1, 2, 5, 10, 20, 50 and so on, and takes the first that reaches the highest
// count in at most five steps. For 38, step 5 needs 8 steps and step 10 needs 4, so the top is 40.
// Fewer steps are possible: 11 gives 3 steps of 5.
Scale scaleFor(std::int64_t highest) {
  if (highest <= 0) return {};
  std::int64_t power = 1;
  for (;;) {
    for (const std::int64_t factor : {1, 2, 5}) {
      const std::int64_t step = power * factor;
      // Division rounded up, so the top is the first multiple of the step that is not below the
      // highest count.
      const std::int64_t steps = (highest + step - 1) / step;
      if (steps <= 5) return {steps * step, step};
    }
    power *= 10;
  }
}

// The grid lines, the left axis labels and the axis of a bar chart whose
// plot spans x from `left` to `right` and y from `top` (count scale.top)
// down to `axisY` (count 0).
std::string barFrame(const Scale& scale, int left, int right, int top, int axisY) {
  std::string out = "<g class=\"hb-grid\" stroke=\"#c8c8dc\" stroke-width=\"1\">\n";
  const double plot = axisY - top;
  // Starts at the first step, not at 0, because the axis itself is drawn there.
  for (std::int64_t value = scale.step; value <= scale.top; value += scale.step) {
    // SVG y grows downwards, so heights are subtracted from the axis. With the axis at 236, a plot
    // of 220 and a top of 40, count 10 lies 55 above it, at 181.
    const double y = axisY - rounded(static_cast<double>(value) / static_cast<double>(scale.top) * plot);
    out += "<path d=\"M" + number(left) + " " + number(y) + " H" + number(right) + "\"/>\n";
  }
  out += "</g>\n<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(kFontSize) + "\" text-anchor=\"end\">\n";
  // Unlike the grid lines, the labels include 0.
  for (std::int64_t value = 0; value <= scale.top; value += scale.step) {
    const double y = axisY - rounded(static_cast<double>(value) / static_cast<double>(scale.top) * plot);
    // The y of a text is its baseline; 4 units lower puts the digits about level with their line.
    out += "<text class=\"hb-ytick\" x=\"" + number(left - 6) + "\" y=\"" + number(y + 4) + "\">" +
           std::to_string(value) + "</text>\n";
  }
  out += "</g>\n";
  // One path draws the left side downwards and then the bottom. Without fill="none" a path is
  // filled, black by default.
  out += "<path class=\"hb-axis\" d=\"M" + number(left) + " " + number(top) + " V" + number(axisY) + " H" +
         number(right) + "\" fill=\"none\" stroke=\"#1b1b3a\" stroke-width=\"1.5\"/>\n";
  return out;
}

// A bar standing on the axis at `axisY`, its height in proportion to
// `count` against the scale, with `title` for its count.
std::string bar(double x, double width, std::int64_t count, const Scale& scale, double plot, int axisY,
                const std::string& title) {
  // Rounded before y is derived from it, so the printed y and height add up to the axis and bars
  // do not end a hundredth above or below it. Count 38 of 40 on a plot of 220 gives height 209
  // and, with the axis at 236, y 27.
  const double height = rounded(static_cast<double>(count) / static_cast<double>(scale.top) * plot);
  // Browsers show the title child as a tooltip for the bar.
  return "<rect x=\"" + number(x) + "\" y=\"" + number(axisY - height) + "\" width=\"" + number(width) +
         "\" height=\"" + number(height) + "\"><title>" + xmlEscaped(title) + "</title></rect>\n";
}

// The hour labels 00 to 23 centred under each hour's two slots of `slotWidth`.
std::string hourLabels(int left, double slotWidth, int y) {
  std::string out = "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(kFontSize) +
                    "\" text-anchor=\"middle\">\n";
  for (int hour = 0; hour < 24; ++hour) {
    char label[4];
    std::snprintf(label, sizeof label, "%02d", hour);
    // Odd hours carry hb-odd, which chartStyle hides on narrow screens. The x is the border
    // between the hour's two slots: hour 3 with left 52 and slots of 14 gives 52 + 7 * 14 = 150.
    out += std::string("<text class=\"") + (hour % 2 == 0 ? "hb-tick" : "hb-tick hb-odd") + "\" x=\"" +
           number(left + (hour * 2 + 1) * slotWidth) + "\" y=\"" + number(y) + "\">" + label + "</text>\n";
  }
  return out + "</g>\n";
}

// The text is escaped here, but the attributes go in as they are and must already be well-formed
// markup. The width is that of the whole chart, and the text is centred on its middle.
std::string centredText(const std::string& text, int y, const std::string& attributes, int width = kWidth) {
  return "<text x=\"" + number(width / 2) + "\" y=\"" + number(y) + "\" text-anchor=\"middle\" " + attributes + ">" +
         xmlEscaped(text) + "</text>\n";
}

// The first day of the group `day` falls in.
long groupStart(long day, DayGrouping grouping) {
  switch (grouping) {
    case DayGrouping::day: return day;
    // Goes back by the weekday number, to the day numbered 0, which the chart's description calls
    // Monday.
    case DayGrouping::week: return day - records::weekdayOfDayNumber(day);
    case DayGrouping::month: {
      records::CallDate date = records::dateOfDayNumber(day);
      date.day = 1;
      return records::dayNumber(date);
    }
    case DayGrouping::year: return records::dayNumber(records::CallDate{records::dateOfDayNumber(day).year, 1, 1});
  }
  // Reached only by a value outside the enumeration, which is then treated as grouping by day.
  return day;
}

// The first day of the group after the one starting on `start`.
long nextGroup(long start, DayGrouping grouping) {
  // Expects the start of a group, as groupStart returns it. For months this matters: the first
  // exists in the following month too, while a 31st might not.
  switch (grouping) {
    case DayGrouping::day: return start + 1;
    case DayGrouping::week: return start + 7;
    case DayGrouping::month: {
      records::CallDate date = records::dateOfDayNumber(start);
      // December rolls over: 1 December 2023 becomes month 13, then 1 January 2024.
      if (++date.month > 12) {
        date.month = 1;
        ++date.year;
      }
      return records::dayNumber(date);
    }
    case DayGrouping::year: return records::dayNumber(records::CallDate{records::dateOfDayNumber(start).year + 1, 1, 1});
  }
  return start + 1;
}

}  // namespace

// The word goes straight into titles and descriptions, as in "Calls per week".
std::string groupingName(DayGrouping grouping) {
  switch (grouping) {
    case DayGrouping::day: return "day";
    case DayGrouping::week: return "week";
    case DayGrouping::month: return "month";
    case DayGrouping::year: return "year";
  }
  return "day";
}

// Cuts the ISO date of the group's first day: 2024-03-01 becomes 2024-03 for a month and 2024 for
// a year. Days and weeks keep the full date.
std::string groupText(long start, DayGrouping grouping) {
  const std::string text = dayText(start);
  if (grouping == DayGrouping::month) return text.substr(0, 7);
  if (grouping == DayGrouping::year) return text.substr(0, 4);
  return text;
}

namespace {

// Title and description are escaped here; the stylesheet and the body are not, so the stylesheet
// must stay free of < and &. The background rectangle comes before the body because SVG paints in
// document order.
std::string standaloneSvg(const SvgChart& chart) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" class=\"hb-chart\" role=\"img\" viewBox=\"0 0 " +
         number(chart.width) + " " + number(chart.height) + "\">\n<title>" + xmlEscaped(chart.title) +
         "</title>\n<desc>" + xmlEscaped(chart.desc) + "</desc>\n<style>\n" + chartStyle() + "</style>\n" +
         "<rect class=\"hb-bg\" x=\"0\" y=\"0\" width=\"" + number(chart.width) + "\" height=\"" +
         number(chart.height) + "\" fill=\"#ffffff\"/>\n" + chart.body + "</svg>\n";
}

// Ready-made attributes for centredText. The font sizes stand only here, while the fill is set
// again by the class rules in chartStyle.
constexpr const char* kHeadingAttributes = "class=\"hb-heading\" fill=\"#0000aa\" font-size=\"18\" font-weight=\"bold\"";
constexpr const char* kSubheadingAttributes = "class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"14\"";

}  // namespace

// Works byte by byte. Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole. The
// apostrophe is not escaped, so a result used in an attribute needs double quotes around it.
std::string xmlEscaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Control characters, tab and line breaks included, become a question mark, as XML 1.0
      // forbids most of them. Without the cast, bytes from 0x80 up would be negative where char is
      // signed and would be replaced too.
      default: out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
  }
  return out;
}

std::string dayText(long day) { return records::isoText(records::dateOfDayNumber(day)); }

std::string slotText(int slot) {
  char text[48];
  const int hour = slot / 2;
  const int minute = slot % 2 == 0 ? 0 : 30;
  // Both ends lie in the same hour and the last minute is included: slot 0 is 00:00-00:29 and slot
  // 17 is 08:30-08:59.
  std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", hour, minute, hour, minute + 29);
  return text;
}

// Returns the first step whose upper edge reaches the count. An empty step is passed over without
// a special case, because its upper edge equals that of the step before. With a busiest of 3 the
// edges are 0, 1, 1, 2, 3, so count 1 is step 2, count 2 is step 4 and count 3 is step 5.
int heatStep(std::int64_t count, std::int64_t busiest) {
  if (count <= 0 || busiest <= 0) return 0;
  const auto steps = heatSteps(busiest);
  for (int step = 1; step <= 5; ++step)
    if (count <= steps[static_cast<std::size_t>(step - 1)][1]) return step;
  // Only a count above the busiest gets here.
  return 5;
}

std::array<std::array<std::int64_t, 2>, 5> heatSteps(std::int64_t busiest) {
  // Step s holds the counts above (s - 1) fifths of the busiest up to s
  // fifths, written without a product that could overflow.
  std::array<std::array<std::int64_t, 2>, 5> steps{};
  // Splitting off the remainder keeps the products small and still gives the exact rounded-down
  // fifths. For 38, fifth is 7 and rest is 3, so the upper edges are 7, 15, 22, 30 and 38; the
  // last is the busiest itself.
  const std::int64_t fifth = busiest / 5;
  const std::int64_t rest = busiest % 5;
  std::int64_t previous = 0;
  for (std::int64_t s = 1; s <= 5; ++s) {
    const std::int64_t high = s * fifth + (s * rest) / 5;
    // Where the edge does not move, the first count lies above the last, which marks the step as
    // empty; the legend in weekChart relies on that.
    steps[static_cast<std::size_t>(s - 1)] = {previous + 1, high};
    previous = high;
  }
  return steps;
}

SvgChart halfHourChart(const std::array<std::int64_t, 48>& slots) {
  constexpr int kLeft = 52;
  constexpr double kSlot = 14;
  constexpr int kRight = kLeft + 48 * 14;
  constexpr int kTop = 16;
  constexpr int kAxisY = 236;
  SvgChart chart;
  chart.width = kWidth;
  chart.height = 284;
  chart.title = "Calls per half hour of the day";
  // On a tie this is the earliest slot. With no calls at all it is slot 0, and the description
  // names it with 0 calls.
  const auto busiest = std::max_element(slots.begin(), slots.end());
  const int busiestSlot = static_cast<int>(busiest - slots.begin());
  std::int64_t total = 0;
  for (const std::int64_t count : slots) total += count;
  chart.desc = "48 bars, one per half hour from 00:00 to 23:59, " + callsText(total) + " in all; the busiest half hour is " +
               slotText(busiestSlot) + " with " + callsText(*busiest) + ".";

  const Scale scale = scaleFor(*busiest);
  chart.body = barFrame(scale, kLeft, kRight, kTop, kAxisY);
  chart.body += "<g class=\"hb-bar\" fill=\"#0000aa\">\n";
  for (int slot = 0; slot < 48; ++slot) {
    const std::int64_t count = slots[static_cast<std::size_t>(slot)];
    // A slot without calls gets no bar, and so no tooltip either.
    if (count == 0) continue;
    // 1.5 units stay free on each side, so a bar is 11 wide in its slot of 14. Slot 17 starts at
    // 52 + 238 + 1.5 = 291.5.
    chart.body += bar(kLeft + slot * kSlot + 1.5, kSlot - 3, count, scale, kAxisY - kTop, kAxisY,
                      slotText(slot) + ": " + callsText(count));
  }
  chart.body += "</g>\n";
  chart.body += hourLabels(kLeft, kSlot, kAxisY + 16);
  chart.body += "<text class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(kFontSize) + "\" x=\"" +
                number((kLeft + kRight) / 2) + "\" y=\"" + number(kAxisY + 40) +
                "\" text-anchor=\"middle\">Time of Day (In 24 Hour Format)</text>\n";
  return chart;
}

SvgChart weekChart(const std::array<std::array<std::int64_t, 48>, 7>& weekdays) {
  constexpr int kLeft = 52;
  constexpr double kCell = 14;
  constexpr int kRowHeight = 24;
  constexpr int kTop = 8;
  constexpr int kGridBottom = kTop + 7 * kRowHeight;
  SvgChart chart;
  chart.width = kWidth + 38;  // room for the row totals
  // The 60 units below the grid hold the hour labels at 16 and the legend swatches from 30 to 44.
  chart.height = kGridBottom + 60;
  chart.title = "Calls by weekday and half hour";

  // Stays 0 when no cell holds a call; the description, the cell shades and the legend all test
  // for that. The strict comparison keeps the earliest day and slot on a tie.
  std::int64_t busiest = 0;
  int busiestDay = 0;
  int busiestSlot = 0;
  for (int day = 0; day < 7; ++day)
    for (int slot = 0; slot < 48; ++slot)
      if (weekdays[static_cast<std::size_t>(day)][static_cast<std::size_t>(slot)] > busiest) {
        busiest = weekdays[static_cast<std::size_t>(day)][static_cast<std::size_t>(slot)];
        busiestDay = day;
        busiestSlot = slot;
      }
  chart.desc = "Seven rows, Monday to Sunday, of 48 half-hour cells; a darker cell holds more calls. ";
  chart.desc += busiest == 0 ? std::string("No call has a readable date.")
                             : "The busiest is " + std::string(kDayNames[static_cast<std::size_t>(busiestDay)]) + " " +
                                   slotText(busiestSlot) + " with " + callsText(busiest) + ".";

  // Cells with calls, empty cells and labels are gathered in separate strings, so that one pass
  // over the grid fills three groups, each stating its fill once.
  std::string cells = "<g class=\"hb-cell\" fill=\"#0000aa\">\n";
  std::string empty = "<g class=\"hb-empty\" fill=\"#f0f0f5\">\n";
  std::string labels = "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(kFontSize) + "\">\n";
  for (int day = 0; day < 7; ++day) {
    const int y = kTop + day * kRowHeight;
    std::int64_t rowTotal = 0;
    for (int slot = 0; slot < 48; ++slot) {
      const std::int64_t count = weekdays[static_cast<std::size_t>(day)][static_cast<std::size_t>(slot)];
      rowTotal += count;
      const int step = heatStep(count, busiest);
      // One unit is left free on every side, so cells of 14 by 24 are drawn as 12 by 22 with gaps
      // between them.
      std::string cell = "<rect x=\"" + number(kLeft + slot * kCell + 1) + "\" y=\"" + number(y + 1) +
                         "\" width=\"" + number(kCell - 2) + "\" height=\"" + number(kRowHeight - 2) + "\"";
      // The opacity lets the background show through, so the same steps work with the light and
      // the dark colours of chartStyle.
      if (step > 0) cell += " fill-opacity=\"" + stepOpacity(step) + "\"";
      cell += "><title>" + std::string(kDayNames[static_cast<std::size_t>(day)]) + " " + slotText(slot) + ": " +
              callsText(count) + "</title></rect>\n";
      (step > 0 ? cells : empty) += cell;
    }
    labels += "<text class=\"hb-tick\" x=\"" + number(kLeft - 6) + "\" y=\"" + number(y + 17) + "\" text-anchor=\"end\">" +
              kDayNames[static_cast<std::size_t>(day)] + "</text>\n";
    // The row total stands right of the last cell, at 52 + 672 + 6 = 730, in the space added to
    // the chart's width.
    labels += "<text class=\"hb-tick\" x=\"" + number(kLeft + 48 * kCell + 6) + "\" y=\"" + number(y + 17) + "\">" +
              std::to_string(rowTotal) + "</text>\n";
  }
  chart.body = empty + "</g>\n" + cells + "</g>\n" + labels + "</g>\n";
  chart.body += hourLabels(kLeft, kCell, kGridBottom + 16);

  // The legend: a swatch and the counts of each step that a count reaches.
  const int legendY = kGridBottom + 30;
  chart.body += "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(kFontSize) + "\">\n";
  chart.body += "<text x=\"" + number(kLeft) + "\" y=\"" + number(legendY + 12) + "\">Calls:</text>\n";
  chart.body += "</g>\n";
  // The left edge of the next legend item; the lambda below captures it by reference and moves it
  // on, so the order of its calls is the order on screen.
  int x = kLeft + 48;
  std::string swatches;
  std::string texts;
  auto item = [&](const std::string& text, int step) {
    // The class attribute is opened here and closed inside either branch, so both branches must
    // keep their quotes in step with it.
    swatches += "<rect x=\"" + number(x) + "\" y=\"" + number(legendY) + "\" width=\"14\" height=\"14\" class=\"" +
                (step == 0 ? "hb-empty\" fill=\"#f0f0f5\"" : "hb-cell\" fill=\"#0000aa\" fill-opacity=\"" +
                                                                 stepOpacity(step) + "\"") +
                "/>\n";
    texts += "<text x=\"" + number(x + 19) + "\" y=\"" + number(legendY + 12) + "\">" + xmlEscaped(text) + "</text>\n";
    // Seven units per byte, not per character. The range 1–7 has five bytes, as its dash takes
    // three, and so moves the next item on by 26 + 35 = 61.
    x += 26 + static_cast<int>(text.size()) * 7;
  };
  item("0", 0);
  if (busiest > 0) {
    const auto steps = heatSteps(busiest);
    for (int step = 1; step <= 5; ++step) {
      const auto& range = steps[static_cast<std::size_t>(step - 1)];
      // Small busiest counts leave steps empty: with 3, only steps 2, 4 and 5 are listed, for 1, 2
      // and 3.
      if (range[0] > range[1]) continue;
      // A step of one count shows a single number; the escaped bytes are the UTF-8 form of an en
      // dash.
      item(range[0] == range[1] ? std::to_string(range[0])
                                : std::to_string(range[0]) + "\xE2\x80\x93" + std::to_string(range[1]),
           step);
    }
  }
  chart.body += swatches;
  chart.body += "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(kFontSize) + "\">\n" + texts + "</g>\n";
  return chart;
}

DayGrouping dayGrouping(const std::map<long, std::int64_t>& days) {
  if (days.empty()) return DayGrouping::day;
  // The map is sorted, so its ends are the first and last day, and both count towards the span.
  // The limits keep the number of bars moderate: 62 days, about 70 weeks, or about 120 months for
  // 3660 days.
  const long span = days.rbegin()->first - days.begin()->first + 1;
  if (span <= 62) return DayGrouping::day;
  if (span <= 70 * 7) return DayGrouping::week;
  if (span <= 3660) return DayGrouping::month;
  return DayGrouping::year;
}

std::vector<DayGroup> dayGroups(const std::map<long, std::int64_t>& days, DayGrouping grouping) {
  std::vector<DayGroup> groups;
  // The code below reads both ends of the map, which an empty one does not have.
  if (days.empty()) return groups;
  const long last = days.rbegin()->first;
  auto day = days.begin();
  // Walks the calendar, not the map, so a group without calls still gets an entry with 0 and the
  // time axis has no holes. With calls 2 and 15 days after a Monday, the weeks start on days 0, 7
  // and 14, and the middle one holds 0.
  for (long start = groupStart(days.begin()->first, grouping); start <= last; start = nextGroup(start, grouping)) {
    const long end = nextGroup(start, grouping);
    DayGroup group{start, 0};
    // The iterator is not reset between groups: each day is added once, to the group whose end,
    // itself excluded, lies after it.
    for (; day != days.end() && day->first < end; ++day) group.calls += day->second;
    groups.push_back(group);
  }
  return groups;
}

SvgChart daysChart(const std::map<long, std::int64_t>& days) {
  constexpr int kLeft = 56;
  constexpr int kRight = kLeft + 640;
  constexpr int kTop = 16;
  constexpr int kAxisY = 196;
  const DayGrouping grouping = dayGrouping(days);
  const std::vector<DayGroup> groups = dayGroups(days, grouping);
  const std::string unit = groupingName(grouping);
  SvgChart chart;
  chart.width = kWidth;
  chart.height = kAxisY + 32;
  chart.title = "Calls per " + unit;
  // Returns early because the code below dereferences the busiest group and divides by the number
  // of groups.
  if (groups.empty()) {
    chart.desc = "No call has a readable date.";
    chart.body = "<text class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"14\" x=\"" + number(kWidth / 2) + "\" y=\"" +
                 number(kAxisY / 2) + "\" text-anchor=\"middle\">No call has a readable date.</text>\n";
    return chart;
  }
  const auto busiest = std::max_element(groups.begin(), groups.end(),
                                        [](const DayGroup& a, const DayGroup& b) { return a.calls < b.calls; });
  chart.desc = std::to_string(groups.size()) + " bars, one per " + unit + " from " +
               groupText(groups.front().firstDay, grouping) + " to " + groupText(groups.back().firstDay, grouping) +
               (grouping == DayGrouping::week ? " (weeks from Monday)" : "") + "; the busiest " + unit + " is " +
               groupText(busiest->firstDay, grouping) + " with " + callsText(busiest->calls) + ".";

  const Scale scale = scaleFor(busiest->calls);
  // The plot stays 640 wide whatever the number of groups, so only the slots shrink: 62 groups get
  // about 10.3 units each.
  const double slot = static_cast<double>(kRight - kLeft) / static_cast<double>(groups.size());
  // A fifth of the slot is gap while slots are wider than 3 units, which holds up to 213 groups.
  // Beyond that the bars touch.
  const double width = slot > 3 ? slot * 0.8 : slot;
  chart.body = barFrame(scale, kLeft, kRight, kTop, kAxisY);
  chart.body += "<g class=\"hb-bar\" fill=\"#0000aa\">\n";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].calls == 0) continue;
    const std::string name = (grouping == DayGrouping::week ? "Week of " : "") + groupText(groups[i].firstDay, grouping);
    // Half the gap goes on each side, so a bar is centred over the label placed at the middle of
    // its slot.
    chart.body += bar(kLeft + static_cast<double>(i) * slot + (slot - width) / 2, width, groups[i].calls, scale,
                      kAxisY - kTop, kAxisY, name + ": " + callsText(groups[i].calls));
  }
  chart.body += "</g>\n";

  // At most six dates along the axis, under the bars they name.
  const std::size_t every = (groups.size() + 5) / 6;
  chart.body += "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(kFontSize) + "\" text-anchor=\"middle\">\n";
  // The stride is the number of groups over six, rounded up, so it is at least 1 and the loop
  // moves on. 62 groups give 11 and the indexes 0, 11, 22, 33, 44 and 55. Every second label is
  // marked for hiding on narrow screens.
  for (std::size_t i = 0; i < groups.size(); i += every)
    chart.body += std::string("<text class=\"") + (i / every % 2 == 0 ? "hb-tick" : "hb-tick hb-odd") + "\" x=\"" +
                  number(kLeft + (static_cast<double>(i) + 0.5) * slot) + "\" y=\"" + number(kAxisY + 20) + "\">" +
                  groupText(groups[i].firstDay, grouping) + "</text>\n";
  chart.body += "</g>\n";
  return chart;
}

std::string chartStyle() {
  // Class rules override the fill and stroke attributes in the markup, which remain as a fallback.
  // The media blocks must come after the plain rules: they have the same specificity, so the later
  // one wins. A new colour class needs an entry in the dark block as well.
  return ".hb-bg{fill:#ffffff}\n"
         ".hb-text{fill:#1b1b3a;font-family:'DejaVu Sans',Verdana,sans-serif}\n"
         ".hb-heading{fill:#0000aa;font-family:'DejaVu Sans',Verdana,sans-serif}\n"
         ".hb-mono{fill:#1b1b3a;font-family:'DejaVu Sans Mono',monospace;white-space:pre}\n"
         ".hb-bar,.hb-cell{fill:#0000aa}\n"
         ".hb-empty{fill:#f0f0f5}\n"
         ".hb-axis{stroke:#1b1b3a}\n"
         ".hb-grid{stroke:#c8c8dc}\n"
         // Drawn narrow (a phone), the axis labels grow and every other hour
         // (and date) goes.
         "@media (max-width: 600px){\n"
         ".hb-tick{font-size:20px}\n"
         ".hb-ytick{font-size:16px}\n"
         ".hb-odd{display:none}\n"
         "}\n"
         "@media (prefers-color-scheme: dark){\n"
         ".hb-bg{fill:#000044}\n"
         ".hb-text,.hb-mono{fill:#e8e8ff}\n"
         ".hb-heading{fill:#ffff55}\n"
         ".hb-bar,.hb-cell{fill:#ffff55}\n"
         ".hb-empty{fill:#0c0c56}\n"
         ".hb-axis{stroke:#e8e8ff}\n"
         ".hb-grid{stroke:#2e2e70}\n"
         "}\n";
}

// Differs from standaloneSvg in having no XML declaration and no style element. Unless the page
// includes chartStyle, only the plain attributes apply, without dark colours or the narrow layout.
std::string inlineSvg(const SvgChart& chart) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"hb-chart\" role=\"img\" viewBox=\"0 0 " +
         number(chart.width) + " " + number(chart.height) + "\">\n<title>" + xmlEscaped(chart.title) +
         "</title>\n<desc>" + xmlEscaped(chart.desc) + "</desc>\n<rect class=\"hb-bg\" x=\"0\" y=\"0\" width=\"" +
         number(chart.width) + "\" height=\"" + number(chart.height) + "\" fill=\"#ffffff\"/>\n" + chart.body +
         "</svg>\n";
}

std::string svgGraph(const GraphLines& lines, const records::CallTally& table) {
  std::array<std::int64_t, 48> slots{};
  // Interleaves the two halves of each hour: hour 8 fills slots 16 and 17.
  for (std::size_t hour = 0; hour < 24; ++hour) {
    slots[hour * 2] = table.firstHalf[hour];
    slots[hour * 2 + 1] = table.secondHalf[hour];
  }
  const SvgChart bars = halfHourChart(slots);
  constexpr int kChartTop = 56;
  constexpr int kLineHeight = 20;
  // The speed or connection lines under the hours' title, in their columns.
  std::vector<std::string> totals;
  // The first 18 body lines are passed over, as the bars take their place. With 18 lines or fewer
  // nothing is added and the chart ends below the bars.
  for (std::size_t i = 18; i < lines.body.size(); ++i) totals.push_back(utf8Text(lines.body[i]));

  SvgChart chart;
  chart.width = kWidth;
  // The height grows by 20 for each total line: two lines give 56 + 284 + 40 + 8 = 388.
  chart.height = kChartTop + bars.height + static_cast<int>(totals.size()) * kLineHeight + 8;
  chart.title = utf8Text(lines.title);
  chart.desc = utf8Text(lines.period) + ". " + bars.desc;
  chart.body = centredText(utf8Text(lines.title), 24, kHeadingAttributes);
  chart.body += centredText(utf8Text(lines.period), 46, kSubheadingAttributes);
  // The shift lets the bar chart keep its own coordinates, starting at 0, below the two headings.
  chart.body += "<g transform=\"translate(0," + number(kChartTop) + ")\">\n" + bars.body + "</g>\n";
  // 79 columns of 7.8 units at font size 13, centred.
  // Each text element keeps its own blanks: browsers take xml:space only from it.
  chart.body += "<g class=\"hb-mono\" fill=\"#1b1b3a\" font-size=\"13\">\n";
  // The first baseline is at 56 + 284 + 8 = 348, below the axis caption at 332. The x of 72 is
  // half of what 79 * 7.8 = 616.2 leaves of the width of 760, rounded.
  for (std::size_t i = 0; i < totals.size(); ++i)
    chart.body += "<text xml:space=\"preserve\" x=\"72\" y=\"" +
                  number(kChartTop + bars.height + static_cast<int>(i) * kLineHeight + 8) +
                  "\">" + xmlEscaped(totals[i]) + "</text>\n";
  chart.body += "</g>\n";
  return standaloneSvg(chart);
}

// Title and period are used as they come, without the utf8Text conversion that svgGraph applies,
// so they must already be UTF-8.
std::string svgWeek(const records::HourTally& tally, std::string_view title, std::string_view period) {
  const SvgChart week = weekChart(tally.weekdays);
  constexpr int kChartTop = 56;
  SvgChart chart;
  chart.width = week.width;
  chart.height = kChartTop + week.height;
  chart.title = std::string(title);
  chart.desc = std::string(period) + ". " + week.desc;
  // The week chart is wider than the default, so its width is passed on; otherwise the headings
  // would be centred at 380 instead of 399.
  chart.body = centredText(std::string(title), 24, kHeadingAttributes, week.width);
  chart.body += centredText(std::string(period), 46, kSubheadingAttributes, week.width);
  chart.body += "<g transform=\"translate(0," + number(kChartTop) + ")\">\n" + week.body + "</g>\n";
  return standaloneSvg(chart);
}

}  // namespace graph
