/*
 * Turns call counts into SVG text: bars per half hour, bars per day, week, month or year, and a
 * heat map of weekdays against half hours. halfHourChart, weekChart and daysChart return an
 * SvgChart whose body is ready markup without the outer svg element; standaloneSvg or inlineSvg
 * then wraps it for a file or a page. svgGraph and svgWeek go the whole way, putting headings
 * above a chart and shifting it down by a translate. Shapes carry classes coloured by chartStyle,
 * with the light colours repeated as attributes for when no stylesheet applies. Nothing is kept
 * between calls.
 */
#include "graph/svg_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graph/utf8_text.h"
#include "records/call_date.h"

namespace graph {

namespace {

// Every chart is this wide; pages scale it by the viewBox. A narrow chart
// (a phone's) is drawn in fewer units, with larger text.
constexpr int kWidth = 760;
// 14 is used with the narrow width and 12 with the wide one; the chart functions choose both from
// the same `narrow` flag, so the pairs have to change together.
constexpr int kNarrowWidth = 360;
constexpr int kFontSize = 12;
constexpr int kNarrowFontSize = 14;

// The fill of the heat map's steps 1 to 5, light and dark (the dark ones in
// chartStyle): each step at least 3:1 against the empty cell and the
// background in both schemes (doc/hourgraph_web.md gives the figures).
constexpr std::array<const char*, 5> kStepColours = {"#7878d2", "#5f5fca", "#4646c1", "#2b2bb8", "#0000aa"};

// Indexed by the first dimension of weekChart's `weekdays`, so row 0 there has to be Monday.
constexpr std::array<const char*, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// A coordinate with at most two decimals, no trailing zeros.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  // The format writes two decimals, so stripping zeros stops at the point at the latest and cannot
  // eat into the whole part: 10.00 becomes "10." and then "10", 6.50 becomes "6.5".
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  // A tiny negative value prints as -0.00, which the stripping leaves as "-0".
  if (out == "-0") out = "0";
  return out;
}

// Picked for int arguments, which then skip the formatting and stripping of the double version.
std::string number(int value) { return std::to_string(value); }

// Rounded to two decimals, as number writes it.
double rounded(double value) { return static_cast<double>(static_cast<long long>(value * 100 + 0.5)) / 100; }

std::string callsText(std::int64_t calls) { return std::to_string(calls) + (calls == 1 ? " call" : " calls"); }

// The top of a scale for counts up to `highest` in four or five round steps
// (1, 2 or 5 times a power of ten), and that step.
struct Scale {
  // The defaults serve a chart without calls: one step up to 1, so that dividing by `top` stays
  // defined and the frame still gets a grid line.
  std::int64_t top = 1;
  std::int64_t step = 1;
};

// Tries steps 1, 2, 5, 10, 20, 50 and so on, and takes the first that reaches `highest` in five
// steps or fewer. For 38 the steps 1, 2 and 5 need 38, 19 and 8, while 10 needs 4, giving top 40
// and step 10. Where the steps jump from 2 to 5 fewer can do: 11 gives three steps of 5 and top
// 15.
Scale scaleFor(std::int64_t highest) {
  if (highest <= 0) return {};
  std::int64_t power = 1;
  for (;;) {
    for (const std::int64_t factor : {1, 2, 5}) {
      const std::int64_t step = power * factor;
      // Division rounded up, so that steps * step is never below `highest` and the tallest bar
      // stays inside the plot.
      const std::int64_t steps = (highest + step - 1) / step;
      if (steps <= 5) return {steps * step, step};
    }
    power *= 10;
  }
}

// The grid lines, the left axis labels and the axis of a bar chart whose
// plot spans x from `left` to `right` and y from `top` (count scale.top)
// down to `axisY` (count 0).
std::string barFrame(const Scale& scale, int left, int right, int top, int axisY, int fontSize = kFontSize) {
  std::string out = "<g class=\"hb-grid\" stroke=\"#c8c8dc\" stroke-width=\"1\">\n";
  const double plot = axisY - top;
  // Starts one step up because the axis itself is drawn at 0; the label loop below starts at 0, so
  // the axis gets its number too.
  for (std::int64_t value = scale.step; value <= scale.top; value += scale.step) {
    // Uses the same proportion and rounding as `bar`, so a bar whose count equals a grid value
    // ends exactly on that line. With a top of 40 and a plot of 220 down to 236, 20 lies 110 up,
    // at y 126.
    const double y = axisY - rounded(static_cast<double>(value) / static_cast<double>(scale.top) * plot);
    out += "<path d=\"M" + number(left) + " " + number(y) + " H" + number(right) + "\"/>\n";
  }
  out += "</g>\n<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(fontSize) + "\" text-anchor=\"end\">\n";
  for (std::int64_t value = 0; value <= scale.top; value += scale.step) {
    const double y = axisY - rounded(static_cast<double>(value) / static_cast<double>(scale.top) * plot);
    // A text's y is its baseline, so a third of the font size is added to bring the digits level
    // with the grid line (4 units at size 12).
    out += "<text class=\"hb-ytick\" x=\"" + number(left - 6) + "\" y=\"" + number(y + fontSize / 3) + "\">" +
           std::to_string(value) + "</text>\n";
  }
  out += "</g>\n";
  // One path down the left side and along the bottom; without fill none the shape between its ends
  // would be painted over the plot.
  out += "<path class=\"hb-axis\" d=\"M" + number(left) + " " + number(top) + " V" + number(axisY) + " H" +
         number(right) + "\" fill=\"none\" stroke=\"#1b1b3a\" stroke-width=\"1.5\"/>\n";
  return out;
}

// A bar standing on the axis at `axisY`, its height in proportion to
// `count` against the scale, with `title` for its count: a group a keyboard
// can reach (its value shown while it has the focus or the pointer) that a
// screen reader reads as `title`; `valueShown` shows the value always.
std::string bar(double x, double width, std::int64_t count, const Scale& scale, double plot, int axisY,
                const std::string& title, int fontSize, bool valueShown) {
  // `scale` has to come from scaleFor with a highest count of at least `count`, or the bar would
  // rise above the plot. Its top is at least 1, so the division is defined.
  const double height = rounded(static_cast<double>(count) / static_cast<double>(scale.top) * plot);
  // The value text is written even when it is not to be shown at once: the class hb-onfocus hides
  // it, and chartStyle brings it back while the group has the focus or the pointer. It stands 4
  // units above the bar.
  return "<g class=\"hb-point\" tabindex=\"0\" role=\"img\" aria-label=\"" + xmlEscaped(title) + "\"><rect x=\"" +
         number(x) + "\" y=\"" + number(axisY - height) + "\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\"><title>" + xmlEscaped(title) + "</title></rect><text class=\"hb-text hb-value" +
         (valueShown ? "" : " hb-onfocus") + "\" fill=\"#1b1b3a\" font-size=\"" + number(fontSize) +
         "\" text-anchor=\"middle\" x=\"" + number(x + width / 2) + "\" y=\"" + number(axisY - height - 4) + "\">" +
         std::to_string(count) + "</text></g>\n";
}

// The bars whose values are always shown: the busiest first (the earliest of
// equals), then the next busiest of at least three quarters of its count
// whose label keeps clear of those already shown and of every taller bar,
// three at most. `centres` are the bars' x,
// `labelWidth` a label's.
std::vector<bool> shownValues(const std::vector<std::int64_t>& counts, const std::vector<double>& centres,
                              double labelWidth) {
  // The spacing of the first two bars stands for all of them, so the centres must be evenly
  // spaced. A single bar has no neighbour and takes the label's width instead.
  const double slot = centres.size() > 1 ? centres[1] - centres[0] : labelWidth;
  std::vector<std::size_t> order(counts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes rather than counts, so the results can be marked at their original places; the
  // stable sort keeps the earliest of equal counts first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
  std::vector<bool> shown(counts.size(), false);
  std::vector<double> placed;
  const std::int64_t most = order.empty() ? 0 : counts[order.front()];
  // The counts come in falling order, so the first one that is too low ends the loop. The limit is
  // worked out in whole numbers: a busiest of 10 gives 10 - 2 = 8, one of 100 gives 75.
  for (const std::size_t i : order) {
    // Only bars near the busiest: at least three quarters of its count.
    if (counts[i] <= 0 || placed.size() == 3 || counts[i] < most - most / 4) break;
    // Two labels have the same width, so their centres must be at least one whole width apart not
    // to overlap.
    bool clear = true;
    for (const double x : placed) clear = clear && std::abs(x - centres[i]) >= labelWidth;
    // A taller bar would run through the label, so half a label plus half a slot must lie between
    // the centres. Bars of equal or lower count end below the label and don't matter.
    for (std::size_t j = 0; j < counts.size() && clear; ++j)
      clear = counts[j] <= counts[i] || std::abs(centres[j] - centres[i]) >= (labelWidth + slot) / 2;
    // A bar without room uses up none of the three places; the next busiest is still tried.
    if (!clear) continue;
    placed.push_back(centres[i]);
    shown[i] = true;
  }
  return shown;
}

// The width of a label of `characters` at `fontSize` (its digits and
// letters take about 0.62 of the size).
double labelWidth(std::size_t characters, int fontSize) {
  // The 4 is spare room on top of the glyphs: three digits at size 12 come to 22.32 + 4 = 26.32
  // units. This is an estimate, as the font the viewer really uses is not known here.
  return static_cast<double>(characters) * 0.62 * fontSize + 4;
}

// The hour labels 00 to 23 centred under each hour's two slots of
// `slotWidth`; `everyOther`: only the even hours.
std::string hourLabels(int left, double slotWidth, int y, int fontSize = kFontSize, bool everyOther = false) {
  std::string out =
      "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(fontSize) + "\" text-anchor=\"middle\">\n";
  // With `everyOther` the odd hours are not written at all. Otherwise they are written with the
  // class hb-odd, so that the stylesheet of a standalone file can hide them on a small screen.
  for (int hour = 0; hour < 24; hour += everyOther ? 2 : 1) {
    const char label[3] = {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), '\0'};
    // hour * 2 + 1 slots from the left is the border between the hour's two slots, the middle of
    // the hour: 09 with slots of 14 from 52 stands at 52 + 19 * 14 = 318.
    out += std::string("<text class=\"") + (hour % 2 == 0 ? "hb-tick" : "hb-tick hb-odd") + "\" x=\"" +
           number(left + (hour * 2 + 1) * slotWidth) + "\" y=\"" + number(y) + "\">" + label + "</text>\n";
  }
  return out + "</g>\n";
}

// `text` is escaped here and must arrive plain; `attributes` goes in as it is and must be finished
// markup.
std::string centredText(const std::string& text, int y, const std::string& attributes, int width = kWidth) {
  return "<text x=\"" + number(width / 2) + "\" y=\"" + number(y) + "\" text-anchor=\"middle\" " + attributes + ">" +
         xmlEscaped(text) + "</text>\n";
}

// The first day of the group `day` falls in.
long groupStart(long day, DayGrouping grouping) {
  // The week case needs weekday numbers that count from 0 on the day a week begins. Months and
  // years go through a calendar date because their lengths differ.
  switch (grouping) {
    case DayGrouping::day: return day;
    case DayGrouping::week: return day - records::weekdayOfDayNumber(day);
    case DayGrouping::month: {
      records::CallDate date = records::dateOfDayNumber(day);
      date.day = 1;
      return records::dayNumber(date);
    }
    case DayGrouping::year: return records::dayNumber(records::CallDate{records::dateOfDayNumber(day).year, 1, 1});
  }
  return day;
}

// The first day of the group after the one starting on `start`.
long nextGroup(long start, DayGrouping grouping) {
  // `start` must be a first day as groupStart returns it. For months this matters: with the day at
  // 1, raising the month gives a date that exists, which a 31st would not always do.
  switch (grouping) {
    case DayGrouping::day: return start + 1;
    case DayGrouping::week: return start + 7;
    case DayGrouping::month: {
      records::CallDate date = records::dateOfDayNumber(start);
      // December rolls over into January of the next year.
      if (++date.month > 12) {
        date.month = 1;
        ++date.year;
      }
      return records::dayNumber(date);
    }
    case DayGrouping::year:
      return records::dayNumber(records::CallDate{records::dateOfDayNumber(start).year + 1, 1, 1});
  }
  // Reached only by a value outside the enumerators; it still moves forward, so the loop in
  // dayGroups comes to an end.
  return start + 1;
}

}  // namespace

std::string groupingName(DayGrouping grouping) {
  switch (grouping) {
    case DayGrouping::day: return "day";
    case DayGrouping::week: return "week";
    case DayGrouping::month: return "month";
    case DayGrouping::year: return "year";
  }
  return "day";
}

// Cuts the day's text, which must have the form YYYY-MM-DD: seven characters leave the year and
// month, four the year. Days and weeks keep the full date of their first day.
std::string groupText(long start, DayGrouping grouping) {
  const std::string text = dayText(start);
  if (grouping == DayGrouping::month) return text.substr(0, 7);
  if (grouping == DayGrouping::year) return text.substr(0, 4);
  return text;
}

namespace {

// An SVG file drawn narrow (a phone): the axis labels grow and every other
// hour (and date) goes.
constexpr const char* kNarrowFileStyle =
    "@media (max-width: 600px){\n"
    ".hb-tick{font-size:20px}\n"
    ".hb-ytick{font-size:16px}\n"
    ".hb-odd{display:none}\n"
    "}\n";

// The title and description are escaped here, but `body` goes in as it is, so whoever builds it
// must have escaped its texts. The narrow rules follow chartStyle inside the same style element,
// and the background comes before the body because SVG paints in document order.
std::string standaloneSvg(const SvgChart& chart) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" class=\"hb-chart\" role=\"img\" viewBox=\"0 0 " +
         number(chart.width) + " " + number(chart.height) + "\">\n<title>" + xmlEscaped(chart.title) +
         "</title>\n<desc>" + xmlEscaped(chart.desc) + "</desc>\n<style>\n" + chartStyle() + kNarrowFileStyle +
         "</style>\n" + "<rect class=\"hb-bg\" x=\"0\" y=\"0\" width=\"" + number(chart.width) + "\" height=\"" +
         number(chart.height) + "\" fill=\"#ffffff\"/>\n" + chart.body + "</svg>\n";
}

// The colours here are a fallback: a CSS rule for the class wins over an attribute, which is how
// the dark scheme recolours the headings.
constexpr const char* kHeadingAttributes =
    "class=\"hb-heading\" fill=\"#0000aa\" font-size=\"18\" font-weight=\"bold\"";
constexpr const char* kSubheadingAttributes = "class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"14\"";

}  // namespace

// One pass over the bytes, so an ampersand it has written is not escaped again. Control
// characters, line breaks and tabs included, become question marks, since XML 1.0 bars most of
// them. An apostrophe stays as it is, so an attribute holding the result must be in double quotes.
std::string xmlEscaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // The cast keeps UTF-8 intact: where char is signed, the bytes of a multibyte character are
      // negative and would otherwise count as control characters.
      default: out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
  }
  return out;
}

std::string dayText(long day) { return records::isoText(records::dateOfDayNumber(day)); }

// `slot` runs from 0 to 47 and the end is the last minute inside it: 19 is hour 9, second half,
// "09:30-09:59".
std::string slotText(int slot) {
  char text[48];
  const int hour = slot / 2;
  const int minute = slot % 2 == 0 ? 0 : 30;
  std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", hour, minute, hour, minute + 29);
  return text;
}

// Takes the first step whose upper bound reaches `count`; 0 means an empty cell. With a busiest of
// 3 the upper bounds are 0, 1, 1, 2, 3, so the counts 1, 2 and 3 get steps 2, 4 and 5 and the
// fullest cell still has the darkest colour. A count above the busiest falls through to 5.
int heatStep(std::int64_t count, std::int64_t busiest) {
  if (count <= 0 || busiest <= 0) return 0;
  const auto steps = heatSteps(busiest);
  for (int step = 1; step <= 5; ++step)
    if (count <= steps[static_cast<std::size_t>(step - 1)][1]) return step;
  return 5;
}

std::array<std::array<std::int64_t, 2>, 5> heatSteps(std::int64_t busiest) {
  // Step s holds the counts above (s - 1) fifths of the busiest up to s
  // fifths, written without a product that could overflow.
  std::array<std::array<std::int64_t, 2>, 5> steps{};
  // Splitting the busiest into fifths and a rest gives the same whole number as s * busiest / 5,
  // but the largest product is no more than the busiest itself.
  const std::int64_t fifth = busiest / 5;
  const std::int64_t rest = busiest % 5;
  std::int64_t previous = 0;
  for (std::int64_t s = 1; s <= 5; ++s) {
    // For 38 the fifth is 7 and the rest 3, so the upper bounds are 7, 14 + 1 = 15, 21 + 1 = 22,
    // 28 + 2 = 30 and 35 + 3 = 38.
    const std::int64_t high = s * fifth + (s * rest) / 5;
    // Below a busiest of 5 some steps hold no count; their first number is then above their last,
    // which heatLegend takes as the sign to leave them out.
    steps[static_cast<std::size_t>(s - 1)] = {previous + 1, high};
    previous = high;
  }
  return steps;
}

// Commas between the names and "and" before the last: "a", "a and b", "a, b and c". No names give
// an empty text.
std::string namedList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// Returns the slots that tie for the highest count, in order of time. Without any calls the list
// is empty, as otherwise all 48 slots would tie at 0.
std::vector<int> busiestSlots(const std::array<std::int64_t, 48>& slots) {
  const std::int64_t most = *std::max_element(slots.begin(), slots.end());
  std::vector<int> busiest;
  if (most <= 0) return busiest;
  for (int slot = 0; slot < 48; ++slot)
    if (slots[static_cast<std::size_t>(slot)] == most) busiest.push_back(slot);
  return busiest;
}

// Adds "each" when several names share the count: "09:00-09:29 and 10:00-10:29 with 7 calls each".
std::string busiestText(const std::vector<std::string>& names, std::int64_t calls) {
  return namedList(names) + " with " + callsText(calls) + (names.size() > 1 ? " each" : "");
}

SvgChart halfHourChart(const std::array<std::int64_t, 48>& slots, ChartWidth width) {
  const bool narrow = width == ChartWidth::narrow;
  const int left = narrow ? 34 : 52;
  const double slotWidth = narrow ? 6.5 : 14;
  // The plot ends at 52 + 672 = 724 of 760 units, or at 34 + 312 = 346 of 360. Both products are
  // whole, so the cast to int loses nothing; a new slot width should keep that.
  const int right = left + static_cast<int>(48 * slotWidth);
  const int top = narrow ? 24 : 16;
  const int axisY = narrow ? 214 : 236;
  const int font = narrow ? kNarrowFontSize : kFontSize;
  SvgChart chart;
  chart.width = narrow ? kNarrowWidth : kWidth;
  chart.height = axisY + (narrow ? 52 : 48);
  chart.title = "Calls per half hour of the day";
  const std::int64_t most = *std::max_element(slots.begin(), slots.end());
  std::int64_t total = 0;
  for (const std::int64_t count : slots) total += count;
  std::vector<std::string> busiest;
  for (const int slot : busiestSlots(slots)) busiest.push_back(slotText(slot));
  // With no calls the list is empty; the first slot stands in so that the sentence below has a
  // name before "with 0 calls".
  if (busiest.empty()) busiest.push_back(slotText(0));
  chart.desc = "48 bars, one per half hour from 00:00 to 23:59, " + callsText(total) +
               " in all; the busiest half hour" + (busiest.size() > 1 ? "s are " : " is ") +
               busiestText(busiest, most) + ".";

  // The frame is the first thing in the body, so the bars are painted over the grid lines.
  const Scale scale = scaleFor(most);
  chart.body = barFrame(scale, left, right, top, axisY, font);
  // `counts`, `centres` and `shown` share the slot number as index; slots without calls stay in so
  // that the positions match.
  std::vector<std::int64_t> counts(slots.begin(), slots.end());
  std::vector<double> centres;
  for (int slot = 0; slot < 48; ++slot) centres.push_back(left + (slot + 0.5) * slotWidth);
  // The busiest count has the most digits, so its width is enough for whichever labels are shown.
  const std::vector<bool> shown = shownValues(counts, centres, labelWidth(std::to_string(most).size(), font));
  const double gap = narrow ? 1 : 3;
  chart.body += "<g class=\"hb-bar\" fill=\"#0000aa\">\n";
  for (int slot = 0; slot < 48; ++slot) {
    const std::int64_t count = slots[static_cast<std::size_t>(slot)];
    // A bar can take the keyboard focus, so an empty slot gets none and adds no stop on the way
    // through the chart.
    if (count == 0) continue;
    chart.body += bar(left + slot * slotWidth + gap / 2, slotWidth - gap, count, scale, axisY - top, axisY,
                      slotText(slot) + ": " + callsText(count), font, shown[static_cast<std::size_t>(slot)]);
  }
  chart.body += "</g>\n";
  chart.body += hourLabels(left, slotWidth, axisY + font + 4, font, narrow);
  chart.body += "<text class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(font) + "\" x=\"" +
                number((left + right) / 2) + "\" y=\"" + number(axisY + 2 * font + 16) +
                "\" text-anchor=\"middle\">Time of Day (In 24 Hour Format)</text>\n";
  return chart;
}

namespace {

// The legend of a heat map at `y`: "Calls:", then a swatch and the counts of
// each step a count reaches, wrapped onto further rows at the chart's
// `width`; returns the y under it.
int heatLegend(std::string& body, std::int64_t busiest, int left, int y, int width, int font) {
  // Swatches and texts are collected apart because the texts go into one group that gives them
  // their fill and font size.
  std::string swatches;
  std::string texts = "<text x=\"" + number(left) + "\" y=\"" + number(y + font) + "\">Calls:</text>\n";
  const int rowHeight = font + 10;
  int x = left + static_cast<int>(labelWidth(6, font)) + 4;
  int row = y;
  // Places one entry and moves `x` past it. `characters` is passed separately because the dash in
  // a range is one character but three bytes. At size 12 the entry "0" takes 12 + 6 for the swatch
  // and its gap, 11 for the text and 6 after it, 35 in all.
  auto item = [&](const std::string& text, std::size_t characters, int step) {
    const int itemWidth = font + 6 + static_cast<int>(labelWidth(characters, font)) + 6;
    // A further row starts at `left`, under "Calls:", so `row` has to be moved before the swatch
    // and text are written.
    if (x + itemWidth > width) {
      x = left;
      row += rowHeight;
    }
    swatches += "<rect x=\"" + number(x) + "\" y=\"" + number(row) + "\" width=\"" + number(font + 2) + "\" height=\"" +
                number(font + 2) + "\" class=\"" +
                (step == 0 ? std::string("hb-empty\" fill=\"#f0f0f5\"")
                           : "hb-s" + std::to_string(step) + "\" fill=\"" +
                                 kStepColours[static_cast<std::size_t>(step - 1)] + "\"") +
                "/>\n";
    texts +=
        "<text x=\"" + number(x + font + 6) + "\" y=\"" + number(row + font) + "\">" + xmlEscaped(text) + "</text>\n";
    x += itemWidth;
  };
  // The empty cell's entry appears even when there are no calls, since the map then consists of
  // such cells only.
  item("0", 1, 0);
  if (busiest > 0) {
    const auto steps = heatSteps(busiest);
    for (int step = 1; step <= 5; ++step) {
      const auto& range = steps[static_cast<std::size_t>(step - 1)];
      // A step without counts has its first number above its last; showing it would name a colour
      // that no cell has.
      if (range[0] > range[1]) continue;
      if (range[0] == range[1]) {
        item(std::to_string(range[0]), std::to_string(range[0]).size(), step);
      } else {
        const std::string low = std::to_string(range[0]), high = std::to_string(range[1]);
        item(low + "\xE2\x80\x93" + high, low.size() + high.size() + 1, step);
      }
    }
  }
  body += swatches;
  body += "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(font) + "\">\n" + texts + "</g>\n";
  // Where the legend ends depends on how often it wrapped, so the caller can set the chart's
  // height only after this call.
  return row + rowHeight;
}

// One heat-map cell at `x`, `y` of `width` x `height`, shaded by its step,
// its count in its <title> and, for a screen reader, its label.
std::string heatCell(double x, double y, double width, double height, int step, const std::string& title) {
  std::string cell = "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" +
                     number(height) + "\" role=\"img\" aria-label=\"" + xmlEscaped(title) + "\" class=\"";
  // Step 0 has a class and colour of its own, as kStepColours begins with step 1 and would be read
  // at -1.
  cell += step == 0
              ? std::string("hb-empty\" fill=\"#f0f0f5\"")
              : "hb-s" + std::to_string(step) + "\" fill=\"" + kStepColours[static_cast<std::size_t>(step - 1)] + "\"";
  return cell + "><title>" + xmlEscaped(title) + "</title></rect>\n";
}

}  // namespace

// Both layouts use the same counts, shades and cell titles; the wide one puts the weekdays down
// and the hours across, the narrow one turns this round. The shades are measured against the
// busiest cell of the whole week, so they compare across days.
SvgChart weekChart(const std::array<std::array<std::int64_t, 48>, 7>& weekdays, ChartWidth width) {
  const bool narrow = width == ChartWidth::narrow;
  SvgChart chart;
  chart.title = "Calls by weekday and half hour";
  std::int64_t busiest = 0;
  for (const auto& day : weekdays)
    for (const std::int64_t count : day) busiest = std::max(busiest, count);
  std::vector<std::string> busiestCells;
  // The test for a busiest above 0 keeps an empty week from listing all its 336 cells as the
  // busiest.
  for (std::size_t day = 0; day < 7 && busiest > 0; ++day)
    for (int slot = 0; slot < 48; ++slot)
      if (weekdays[day][static_cast<std::size_t>(slot)] == busiest)
        busiestCells.push_back(std::string(kDayNames[day]) + " " + slotText(slot));
  chart.desc = narrow
                   ? "48 rows, one per half hour from 00:00 to 23:59, of seven cells, Monday to Sunday; a darker cell "
                     "holds more calls. "
                   : "Seven rows, Monday to Sunday, of 48 half-hour cells; a darker cell holds more calls. ";
  chart.desc += busiest == 0 ? std::string("No call has a readable date.")
                             : std::string(busiestCells.size() > 1 ? "The busiest are " : "The busiest is ") +
                                   busiestText(busiestCells, busiest) + ".";
  std::array<std::int64_t, 7> totals{};
  for (std::size_t day = 0; day < 7; ++day)
    for (const std::int64_t count : weekdays[day]) totals[day] += count;

  // Cells and labels grow side by side in one pass but end up in separate groups, each opened here
  // and closed when the body is put together.
  std::string cells = "<g class=\"hb-cells\">\n";
  const int font = narrow ? kNarrowFontSize : kFontSize;
  std::string labels = "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(font) + "\">\n";
  int legendTop = 0;
  if (!narrow) {
    constexpr int kLeft = 52;
    constexpr double kCell = 14;
    constexpr int kRowHeight = 24;
    constexpr int kTop = 8;
    constexpr int kGridBottom = kTop + 7 * kRowHeight;
    // The cells end at 52 + 48 * 14 = 724 and the totals start at 730, so the chart is 798 wide;
    // svgWeek must centre its headings on this width.
    chart.width = kWidth + 38;  // room for the row totals
    for (std::size_t day = 0; day < 7; ++day) {
      const int y = kTop + static_cast<int>(day) * kRowHeight;
      for (int slot = 0; slot < 48; ++slot) {
        const std::int64_t count = weekdays[day][static_cast<std::size_t>(slot)];
        // Each cell is drawn 1 unit inside its place on all sides, so the background shows as a
        // gap of 2 units between neighbours.
        cells += heatCell(kLeft + slot * kCell + 1, y + 1, kCell - 2, kRowHeight - 2, heatStep(count, busiest),
                          std::string(kDayNames[day]) + " " + slotText(slot) + ": " + callsText(count));
      }
      labels += "<text class=\"hb-tick\" x=\"" + number(kLeft - 6) + "\" y=\"" + number(y + 17) +
                "\" text-anchor=\"end\">" + kDayNames[day] + "</text>\n";
      labels += "<text class=\"hb-tick\" x=\"" + number(kLeft + 48 * kCell + 6) + "\" y=\"" + number(y + 17) + "\">" +
                std::to_string(totals[day]) + "</text>\n";
    }
    chart.body = cells + "</g>\n" + labels + "</g>\n";
    chart.body += hourLabels(kLeft, kCell, kGridBottom + 16);
    legendTop = kGridBottom + 30;
    // Comes last because the legend may wrap; the 6 is the margin under it.
    chart.height = heatLegend(chart.body, busiest, kLeft, legendTop, chart.width, font) + 6;
    return chart;
  }
  // Narrow: the half hours down, the weekdays across, the totals under them.
  constexpr int kLeft = 50;
  // Seven columns from 50 end at 344, inside the 360 units of the narrow chart.
  constexpr double kColumn = 42;
  constexpr int kRowHeight = 11;
  constexpr int kTop = 24;
  constexpr int kGridBottom = kTop + 48 * kRowHeight;
  chart.width = kNarrowWidth;
  for (std::size_t day = 0; day < 7; ++day) {
    const double x = kLeft + static_cast<double>(day) * kColumn;
    for (int slot = 0; slot < 48; ++slot) {
      const std::int64_t count = weekdays[day][static_cast<std::size_t>(slot)];
      cells += heatCell(x + 1, kTop + slot * kRowHeight + 1, kColumn - 2, kRowHeight - 2, heatStep(count, busiest),
                        std::string(kDayNames[day]) + " " + slotText(slot) + ": " + callsText(count));
    }
    labels += "<text class=\"hb-tick\" x=\"" + number(x + kColumn / 2) + "\" y=\"" + number(kTop - 8) +
              "\" text-anchor=\"middle\">" + kDayNames[day] + "</text>\n";
    labels += "<text class=\"hb-tick\" x=\"" + number(x + kColumn / 2) + "\" y=\"" + number(kGridBottom + font + 4) +
              "\" text-anchor=\"middle\">" + std::to_string(totals[day]) + "</text>\n";
  }
  // One label for every second hour: an hour is two rows of 11 units, so the labels are 44 units
  // apart, enough for the font size of 14. 06:00 stands at 24 + 6 * 22 + 12 = 168, beside the
  // first row of its hour.
  for (int hour = 0; hour < 24; hour += 2) {
    char label[8];
    std::snprintf(label, sizeof label, "%02d:00", hour);
    labels += "<text class=\"hb-tick\" x=\"" + number(kLeft - 4) + "\" y=\"" +
              number(kTop + hour * 2 * kRowHeight + font - 2) + "\" text-anchor=\"end\">" + label + "</text>\n";
  }
  chart.body = cells + "</g>\n" + labels + "</g>\n";
  legendTop = kGridBottom + font + 16;
  // The legend starts at 8 rather than at the cells' left edge, which leaves it more width before
  // it wraps.
  chart.height = heatLegend(chart.body, busiest, 8, legendTop, chart.width, font) + 6;
  return chart;
}

// The span counts both end days and the days without calls between them; how many days have calls
// plays no part. This keeps the bars few enough to draw: 62 days give 62 bars, 63 go over to
// weeks, 490 are still weeks and 491 become months.
DayGrouping dayGrouping(const std::map<long, std::int64_t>& days) {
  if (days.empty()) return DayGrouping::day;
  const long span = days.rbegin()->first - days.begin()->first + 1;
  if (span <= 62) return DayGrouping::day;
  if (span <= 70 * 7) return DayGrouping::week;
  if (span <= 3660) return DayGrouping::month;
  return DayGrouping::year;
}

// Groups without calls between the first and the last day are kept with 0, so that equal distances
// on the axis stand for equal numbers of groups.
std::vector<DayGroup> dayGroups(const std::map<long, std::int64_t>& days, DayGrouping grouping) {
  std::vector<DayGroup> groups;
  if (days.empty()) return groups;
  const long last = days.rbegin()->first;
  auto day = days.begin();
  // The first group may begin before the first day that has calls, as a week does when that day is
  // a Thursday.
  for (long start = groupStart(days.begin()->first, grouping); start <= last; start = nextGroup(start, grouping)) {
    const long end = nextGroup(start, grouping);
    DayGroup group{start, 0};
    // `day` is not reset for the next group: the map is in order of day and each group begins
    // where the one before ended, so a single pass places each day once.
    for (; day != days.end() && day->first < end; ++day) group.calls += day->second;
    groups.push_back(group);
  }
  return groups;
}

SvgChart daysChart(const std::map<long, std::int64_t>& days, ChartWidth width) {
  const bool narrow = width == ChartWidth::narrow;
  const int left = narrow ? 40 : 56;
  const int right = narrow ? kNarrowWidth - 14 : left + 640;
  const int top = narrow ? 24 : 20;
  const int axisY = narrow ? 184 : 196;
  const int font = narrow ? kNarrowFontSize : kFontSize;
  const DayGrouping grouping = dayGrouping(days);
  const std::vector<DayGroup> groups = dayGroups(days, grouping);
  const std::string unit = groupingName(grouping);
  SvgChart chart;
  chart.width = narrow ? kNarrowWidth : kWidth;
  chart.height = axisY + font + 24;
  chart.title = "Calls per " + unit;
  // Must come before the scale and the bars, which divide by the number of groups and read the
  // first and last one.
  if (groups.empty()) {
    chart.desc = "No call has a readable date.";
    chart.body = "<text class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(font + 2) + "\" x=\"" +
                 number(chart.width / 2) + "\" y=\"" + number(axisY / 2) +
                 "\" text-anchor=\"middle\">No call has a readable date.</text>\n";
    return chart;
  }
  std::int64_t most = 0;
  for (const DayGroup& group : groups) most = std::max(most, group.calls);
  // Used for the bars' titles; the description names weeks by their date alone, as it already says
  // that they begin on Monday.
  auto name = [&](const DayGroup& group) {
    return (grouping == DayGrouping::week ? "Week of " : "") + groupText(group.firstDay, grouping);
  };
  std::vector<std::string> busiest;
  for (const DayGroup& group : groups)
    if (group.calls == most) busiest.push_back(groupText(group.firstDay, grouping));
  chart.desc = std::to_string(groups.size()) + " bars, one per " + unit + " from " +
               groupText(groups.front().firstDay, grouping) + " to " + groupText(groups.back().firstDay, grouping) +
               (grouping == DayGrouping::week ? " (weeks from Monday)" : "") + "; the busiest " + unit +
               (busiest.size() > 1 ? "s are " : " is ") + busiestText(busiest, most) + ".";

  const Scale scale = scaleFor(most);
  const double slot = static_cast<double>(right - left) / static_cast<double>(groups.size());
  // A fifth of the slot stays free as a gap. At 3 units or less, such as 121 months over the 306
  // units of a narrow chart, the bars touch instead of becoming too thin to see.
  const double barWidth = slot > 3 ? slot * 0.8 : slot;
  std::vector<std::int64_t> counts;
  std::vector<double> centres;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    counts.push_back(groups[i].calls);
    centres.push_back(left + (static_cast<double>(i) + 0.5) * slot);
  }
  const std::vector<bool> shown = shownValues(counts, centres, labelWidth(std::to_string(most).size(), font));
  chart.body = barFrame(scale, left, right, top, axisY, font);
  chart.body += "<g class=\"hb-bar\" fill=\"#0000aa\">\n";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // As in halfHourChart, an empty group keeps its place on the axis but gets no bar that could
    // take the focus.
    if (groups[i].calls == 0) continue;
    chart.body += bar(left + static_cast<double>(i) * slot + (slot - barWidth) / 2, barWidth, groups[i].calls, scale,
                      axisY - top, axisY, name(groups[i]) + ": " + callsText(groups[i].calls), font, shown[i]);
  }
  chart.body += "</g>\n";

  // At most six dates along the axis (three on a narrow chart), under the
  // bars they name.
  const std::size_t labels = narrow ? 3 : 6;
  // Rounded up so that the limit holds: 62 groups with 6 labels give every 11th, at 0, 11, 22, 33,
  // 44 and 55. Rounding down to 10 would give a seventh.
  const std::size_t every = (groups.size() + labels - 1) / labels;
  chart.body += "<g class=\"hb-text\" fill=\"#1b1b3a\" font-size=\"" + number(font) + "\" text-anchor=\"middle\">\n";
  // The first date starts at its bar, so that it stays inside the chart.
  for (std::size_t i = 0; i < groups.size(); i += every)
    chart.body += std::string("<text class=\"") + (i / every % 2 == 0 ? "hb-tick" : "hb-tick hb-odd") + "\" x=\"" +
                  number(left + (static_cast<double>(i) + (i == 0 ? 0.0 : 0.5)) * slot) + "\" y=\"" +
                  number(axisY + font + 8) + "\"" + (i == 0 ? " text-anchor=\"start\"" : "") + ">" +
                  groupText(groups[i].firstDay, grouping) + "</text>\n";
  chart.body += "</g>\n";
  return chart;
}

// The rules of the dark scheme have the same selectors as the light ones, so they win only because
// they come later; keep that order when adding rules. A page that holds charts from inlineSvg
// needs this text in its own styles, since inlineSvg adds none.
std::string chartStyle() {
  std::string style =
      ".hb-bg{fill:#ffffff}\n"
      ".hb-text{fill:#1b1b3a;font-family:'DejaVu Sans',Verdana,sans-serif}\n"
      ".hb-heading{fill:#0000aa;font-family:'DejaVu Sans',Verdana,sans-serif}\n"
      ".hb-mono{fill:#1b1b3a;font-family:'DejaVu Sans Mono',monospace;white-space:pre}\n"
      ".hb-bar{fill:#0000aa}\n"
      ".hb-empty{fill:#f0f0f5}\n"
      ".hb-axis{stroke:#1b1b3a}\n"
      ".hb-grid{stroke:#c8c8dc}\n"
      // A bar's value shows while the bar has the focus or the pointer.
      ".hb-onfocus{display:none}\n"
      ".hb-point:focus .hb-onfocus,.hb-point:hover .hb-onfocus{display:inline}\n"
      ".hb-point:focus{outline:none}\n"
      ".hb-point:focus rect{stroke:#1b1b3a;stroke-width:2}\n";
  // The class numbers run from 1 to 5 like the results of heatStep, one above the index into the
  // colours.
  for (std::size_t i = 0; i < kStepColours.size(); ++i)
    style += ".hb-s" + std::to_string(i + 1) + "{fill:" + kStepColours[i] + "}\n";
  style +=
      "@media (prefers-color-scheme: dark){\n"
      ".hb-bg{fill:#000044}\n"
      ".hb-text,.hb-mono{fill:#e8e8ff}\n"
      ".hb-heading{fill:#ffff55}\n"
      ".hb-bar{fill:#ffff55}\n"
      ".hb-empty{fill:#0c0c56}\n"
      ".hb-axis{stroke:#e8e8ff}\n"
      ".hb-grid{stroke:#2e2e70}\n"
      ".hb-point:focus rect{stroke:#e8e8ff}\n";
  // On the dark background the steps grow brighter instead of darker, so the busiest cells again
  // stand out most.
  constexpr std::array<const char*, 5> kDarkStepColours = {"#70704b", "#8d8d4d", "#aeae50", "#d4d452", "#ffff55"};
  for (std::size_t i = 0; i < kDarkStepColours.size(); ++i)
    style += ".hb-s" + std::to_string(i + 1) + "{fill:" + kDarkStepColours[i] + "}\n";
  // Closes the media block opened above; rules added after the steps must go before it to stay
  // within the dark scheme.
  return style + "}\n";
}

// The role is group and not img, because a screen reader treats an img as one picture and would
// not reach the labelled bars inside. `widthClass` is joined to the class attribute unescaped and
// must be plain class names.
std::string inlineSvg(const SvgChart& chart, std::string_view widthClass) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"hb-chart" +
         (widthClass.empty() ? "" : " " + std::string(widthClass)) + "\" role=\"group\" aria-label=\"" +
         xmlEscaped(chart.title) + "\" viewBox=\"0 0 " + number(chart.width) + " " + number(chart.height) +
         "\">\n<title>" + xmlEscaped(chart.title) + "</title>\n<desc>" + xmlEscaped(chart.desc) +
         "</desc>\n<rect class=\"hb-bg\" x=\"0\" y=\"0\" width=\"" + number(chart.width) + "\" height=\"" +
         number(chart.height) + "\" fill=\"#ffffff\"/>\n" + chart.body + "</svg>\n";
}

std::string svgGraph(const GraphLines& lines, const records::HourTally& tally) {
  const records::CallTally& table = tally.table;
  // Two counts per hour become one row of 48: hour 9 fills slot 18 with its first half and slot 19
  // with its second.
  std::array<std::int64_t, 48> slots{};
  for (std::size_t hour = 0; hour < 24; ++hour) {
    slots[hour * 2] = table.firstHalf[hour];
    slots[hour * 2 + 1] = table.secondHalf[hour];
  }
  const SvgChart bars = halfHourChart(slots);
  constexpr int kChartTop = 56;
  constexpr int kLineHeight = 20;
  // The speed or connection lines under the hours' title, in their columns.
  std::vector<std::string> totals;
  // Starts at the 19th line of the body; a body with 18 lines or fewer simply adds none. The
  // conversion to UTF-8 comes first, as xmlEscaped passes bytes from 0x80 up unchanged.
  for (std::size_t i = 18; i < lines.body.size(); ++i) totals.push_back(utf8Text(lines.body[i]));

  SvgChart chart;
  chart.width = kWidth;
  chart.height = kChartTop + bars.height + static_cast<int>(totals.size()) * kLineHeight + 8;
  chart.title = utf8Text(lines.title);
  chart.desc = utf8Text(lines.period) + ". " + bars.desc;
  // The classic graph's heading counts the calls at its six speeds; the
  // bars hold every call.
  std::int64_t atSpeeds = 0;
  // Summed only for the description, which explains why the heading and the bars can show
  // different totals when `boardLogs` is not set.
  for (const std::int64_t count : table.speedCounts) atSpeeds += count;
  if (!tally.boardLogs)
    chart.desc += " The heading's " + callsText(atSpeeds) + " are those at the six speeds of the lines under the " +
                  "graph (300 to 19200 baud); the bars hold all " + callsText(tally.calls) + ", " +
                  std::to_string(tally.calls - atSpeeds) + " of them at another speed or none.";
  else
    chart.desc += " The heading and the bars count every call, " + std::to_string(tally.calls) + " in all.";
  chart.body = centredText(utf8Text(lines.title), 24, kHeadingAttributes);
  chart.body += centredText(utf8Text(lines.period), 46, kSubheadingAttributes);
  // The bars keep the coordinates halfHourChart gave them; the translate alone makes room for the
  // two headings.
  chart.body += "<g transform=\"translate(0," + number(kChartTop) + ")\">\n" + bars.body + "</g>\n";
  // 79 columns of 7.8 units at font size 13, centred.
  // Each text element keeps its own blanks: browsers take xml:space only from it.
  chart.body += "<g class=\"hb-mono\" fill=\"#1b1b3a\" font-size=\"13\">\n";
  for (std::size_t i = 0; i < totals.size(); ++i)
    chart.body += "<text xml:space=\"preserve\" x=\"72\" y=\"" +
                  number(kChartTop + bars.height + static_cast<int>(i) * kLineHeight + 8) + "\">" +
                  xmlEscaped(totals[i]) + "</text>\n";
  chart.body += "</g>\n";
  return standaloneSvg(chart);
}

// Unlike the texts in svgGraph, `title` and `period` are not converted here, so they must already
// be UTF-8. They are passed on unescaped, since centredText and standaloneSvg do the escaping;
// escaping them earlier would do it twice.
std::string svgWeek(const records::HourTally& tally, std::string_view title, std::string_view period) {
  const SvgChart week = weekChart(tally.weekdays);
  constexpr int kChartTop = 56;
  SvgChart chart;
  chart.width = week.width;
  chart.height = kChartTop + week.height;
  chart.title = std::string(title);
  chart.desc = std::string(period) + ". " + week.desc;
  chart.body = centredText(std::string(title), 24, kHeadingAttributes, week.width);
  chart.body += centredText(std::string(period), 46, kSubheadingAttributes, week.width);
  chart.body += "<g transform=\"translate(0," + number(kChartTop) + ")\">\n" + week.body + "</g>\n";
  return standaloneSvg(chart);
}

}  // namespace graph
