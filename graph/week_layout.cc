/*
 * Lays out a week of calls as a grid of weekdays by half hours, with a shade glyph for how busy a
 * cell is. A first pass over the tally finds the total and the busiest count; the shade steps, the
 * legend and the line naming the busiest half hours all follow from that count. Lines are built as
 * text with a parallel string of shade marks, which the colour bulletin later turns into colours.
 * The two strings must stay equally long, position for position.
 */
#include "graph/week_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/failure.h"
#include "graph/layout.h"
#include "graph/shade_steps.h"
#include "records/call_date.h"

namespace graph {

namespace {

constexpr std::size_t kLineWidth = 79;
constexpr std::array<char, 4> kPcShades = {'\xB0', '\xB1', '\xB2', '\xDB'};  // light, medium, dark, full
constexpr std::array<char, 4> kAsciiShades = {'.', ':', '+', '#'};
constexpr std::array<const char*, 7> kDayLabels = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
constexpr std::array<const char*, 7> kDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

// A body line and its shade marks, built left to right.
struct Line {
  std::string text;
  std::string shades;

  void add(const std::string& more, char shade = '0') {
    text += more;
    // One mark per byte keeps both strings the same length; '0' marks ordinary text.
    shades.append(more.size(), shade);
  }
};

void pad(Line& line) {
  if (line.text.size() < kLineWidth) line.add(std::string(kLineWidth - line.text.size(), ' '));
}

// `text` right-justified in `width`; a longer text is kept whole.
std::string rightJustified(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Adds `count` to `sum`, stopping at the largest count, so that no tally,
// however odd, makes a sum overflow.
void addCapped(std::int64_t& sum, std::int64_t count) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The room left is compared before adding, since the sum itself could overflow. The test for a
  // positive count comes first because kMax minus a negative count would overflow too.
  sum = count > 0 && sum > kMax - count ? kMax : sum + count;
}

// `count` calls: "1 call", "38 calls".
std::string calls(std::int64_t count) { return std::to_string(count) + (count == 1 ? " call" : " calls"); }

// hh:mm-hh:mm of half-hour slot `slot`.
std::string slotTimes(int slot) {
  const int hour = slot / 2;
  const std::string hh{static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10)};
  return slot % 2 == 0 ? hh + ":00-" + hh + ":29" : hh + ":30-" + hh + ":59";
}

// The line naming the busiest half hours of the week, each holding `busiest`
// calls: one as "Busiest half hour: Monday 19:00-19:29, 14 calls"; several
// by their weekdays' labels and start times, as many as fit in a line and
// then how many more ("Busiest half hours, 14 calls each: Mo 19:00, Mo 21:00
// and Sa 20:30").
std::string busiestHalfHoursText(const std::array<std::array<std::int64_t, 48>, 7>& weekdays, std::int64_t busiest) {
  std::vector<std::string> names;
  int onlyDay = 0, onlySlot = 0;
  for (std::size_t day = 0; day < 7; ++day)
    for (int slot = 0; slot < 48; ++slot)
      if (weekdays[day][static_cast<std::size_t>(slot)] == busiest) {
        // The first five characters of the slot's times are its start: "19:00" of "19:00-19:29".
        names.push_back(std::string(kDayLabels[day]) + " " + slotTimes(slot).substr(0, 5));
        onlyDay = static_cast<int>(day);
        onlySlot = slot;
      }
  if (names.size() == 1)
    return "Busiest half hour: " + std::string(kDayNames[static_cast<std::size_t>(onlyDay)]) + " " +
           slotTimes(onlySlot) + ", " + calls(busiest);
  const std::string start = "Busiest half hours, " + calls(busiest) + " each: ";
  // Tries all names first, then one fewer each time until the line fits. With all 336 half hours
  // tied at 1 call, four names and " and 332 more" need 84 characters, so three names and " and
  // 333 more" are shown, in 74.
  for (std::size_t shown = names.size(); shown >= 1; --shown) {
    std::string text = start;
    for (std::size_t i = 0; i < shown; ++i) {
      // "and" joins the last name only when none is left out; otherwise it belongs to the "more"
      // that follows.
      if (i > 0) text += i + 1 == shown && shown == names.size() ? " and " : ", ";
      text += names[i];
    }
    if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
    if (text.size() <= kLineWidth || shown == 1) return text;
  }
  // Reached only when no half hour holds `busiest`; layoutWeek takes that count from the same
  // table, so it finds at least one name.
  return start;
}

// The legend with each glyph marked by its shade.
Line legendLine(std::int64_t busiest, bool pcGraphics) {
  const ShadeSteps steps = shadeSteps(busiest);
  const auto& glyphs = pcGraphics ? kPcShades : kAsciiShades;
  Line legend;
  for (std::size_t k = 0; k < 4; ++k) {
    // With few calls some steps are empty, their first count above their last, and get no entry: a
    // busiest count of 2 gives just "+ 1   # 2" in ASCII.
    if (steps.first[k] > steps.last[k]) continue;
    if (!legend.text.empty()) legend.add("   ");
    legend.add(std::string(1, glyphs[k]), static_cast<char>('1' + k));
    std::string range(1, ' ');
    range += std::to_string(steps.first[k]);
    if (steps.last[k] != steps.first[k]) {
      range += '-';
      range += std::to_string(steps.last[k]);
    }
    legend.add(range);
  }
  return legend;
}

// A line centred as the colour headings are framed, its marks kept; a line
// of 79 characters or more as it stands.
Line centred(const Line& line) {
  Line out;
  // An odd space goes to the right: a text of 74 characters gets 2 spaces before it and 3 after.
  if (line.text.size() < kLineWidth) out.add(std::string((kLineWidth - line.text.size()) / 2, ' '));
  // Appended directly, because add() would overwrite the line's own marks with a single one.
  out.text += line.text;
  out.shades += line.shades;
  pad(out);
  return out;
}

Line plainLine(const std::string& text) {
  Line line;
  line.add(text);
  pad(line);
  return line;
}

}  // namespace

std::string weekTitleHeading(const GraphSettings& settings) {
  // The board name brings its own surrounding spaces, as in " Waypoint BBS "; an empty name leaves
  // one space between the words.
  return "Graph of" + (settings.boardName.empty() ? std::string(" ") : settings.boardName) +
         "Usage: No. of Calls by Weekday and Time";
}

std::string shadeLegend(std::int64_t busiest, bool pcGraphics) { return legendLine(busiest, pcGraphics).text; }

WeekLines layoutWeek(const records::HourTally& tally, const GraphSettings& settings) {
  std::int64_t dated = 0;
  std::int64_t busiest = 0;
  for (const auto& day : tally.weekdays)
    for (const std::int64_t count : day) {
      addCapped(dated, count);
      busiest = std::max(busiest, count);
    }
  // Thrown before anything is laid out, so the shade steps are never asked for a busiest count of
  // 0.
  if (busiest == 0) throw base::Failure(base::FailureKind::noCalls, "no call with a readable date to draw by weekday");

  WeekLines lines;
  lines.title = weekTitleHeading(settings);
  // The total comes from the weekday table, so calls without a date are not in it; they get a line
  // of their own at the end.
  lines.period = "For Period from " + records::fieldText(tally.earliest) + " to " + records::fieldText(tally.latest) +
                 " - Representing " + std::to_string(dated) + " Calls";
  const ShadeSteps steps = shadeSteps(busiest);
  const auto& glyphs = settings.pcGraphics ? kPcShades : kAsciiShades;
  std::vector<Line> body;

  body.push_back(plainLine(std::string(kLineWidth - 5, ' ') + "Calls"));
  // A row is 2 characters of label, 1 of border, 24 hours of 3 and a total of 4, which makes 79
  // without padding.
  for (std::size_t day = 0; day < 7; ++day) {
    Line row;
    row.add(kDayLabels[day]);
    row.add(std::string(1, settings.pcGraphics ? '\xB3' : '!'));
    std::int64_t total = 0;
    for (std::size_t slot = 0; slot < 48; ++slot) {
      const std::int64_t count = tally.weekdays[day][slot];
      addCapped(total, count);
      const int shade = shadeOf(steps, count);
      if (shade < 0) {
        // A blank cell still takes its column, so later half hours stay above their hour labels.
        row.add(" ");
      } else {
        row.add(std::string(1, glyphs[static_cast<std::size_t>(shade)]), static_cast<char>('1' + shade));
      }
      // Two cells and a gap make an hour 3 columns wide: 19:00 is slot 38 and stands in column 61,
      // counting from 1.
      if (slot % 2 == 1) row.add(" ");
    }
    // A total must fit 4 columns, as rightJustified keeps a longer text whole and the row would
    // outgrow the line; rowLabel shortens 1123456 to "1M".
    row.add(rightJustified(rowLabel(total), 4));
    body.push_back(row);
  }
  // Both forms end at column 75, where the hours end; the corner stands under the border in column
  // 3.
  body.push_back(plainLine(settings.pcGraphics ? "  \xC0" + std::string(72, '\xC4') : "  " + std::string(73, '-')));
  std::string hours = "   ";
  // Each label is filled to 3 characters, so it starts under the first half hour of its hour.
  for (int hour = 0; hour < 24; ++hour) hours += hour < 10 ? std::to_string(hour) + "  " : std::to_string(hour) + " ";
  body.push_back(plainLine(hours));
  body.push_back(plainLine(std::string(24, ' ') + "Time of Day (In 24 Hour Format)"));
  body.push_back(plainLine(""));

  Line legend;
  const Line shades = legendLine(busiest, settings.pcGraphics);
  legend.add("Calls per half hour:  ");
  legend.text += shades.text;
  legend.shades += shades.shades;
  // The words take 22 characters and are dropped when the legend would not fit: for a busiest
  // count of 1000000 the ranges alone take 65, and 87 is too long.
  body.push_back(centred(legend.text.size() <= kLineWidth ? legend : shades));
  Line busiestLine;
  busiestLine.add(busiestHalfHoursText(tally.weekdays, busiest));
  body.push_back(centred(busiestLine));
  if (tally.undated > 0) {
    Line undated;
    undated.add("Not shown: " + calls(tally.undated) + " without a readable date");
    body.push_back(centred(undated));
  }
  // Text and marks are moved out together, so that an index means the same line in both lists.
  for (Line& line : body) {
    lines.body.push_back(std::move(line.text));
    lines.shades.push_back(std::move(line.shades));
  }
  return lines;
}

}  // namespace graph
