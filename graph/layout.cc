#include "graph/layout.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/failure.h"

namespace graph {

namespace {

constexpr char kBlock = '\xDB';       // 219, full block
constexpr char kVertical = '\xB3';    // 179, vertical line
constexpr char kCorner = '\xC0';      // 192, lower-left corner
constexpr char kHorizontal = '\xC4';  // 196, horizontal line

constexpr int kRows = 15;
constexpr std::size_t kSpeedLine = kRows + 3;  // the body line of the first speed line
constexpr std::size_t kLineWidth = 79;

// The digits of a counter (a minus sign in front should one ever be negative).
std::string digits(std::int64_t value) { return std::to_string(value); }

// `text` with spaces added on the left up to `width` characters; a longer
// text is kept whole.
std::string rightJustified(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

// 2 x value integer-divided by 3, without the doubling overflowing.
std::int64_t twoThirds(std::int64_t value) { return value / 3 * 2 + value % 3 * 2 / 3; }

std::string padded(std::string line) {
  if (line.size() < kLineWidth) line.append(kLineWidth - line.size(), ' ');
  return line;
}

std::string periodText(const std::string& first, const std::string& last, std::uint64_t calls) {
  return "For Period from " + first + " to " + last + " - Representing" + " " + std::to_string(calls) + " Calls";
}

}  // namespace

std::string rowLabel(std::int64_t value) {
  static constexpr char kUnits[] = {'k', 'M', 'G', 'T', 'P', 'E'};
  std::string text = digits(value);
  for (std::size_t unit = 0; text.size() > 4 && unit < sizeof kUnits; ++unit) {
    value /= 1000;  // toward zero
    text = digits(value) + kUnits[unit];
  }
  return text;
}

std::string rowMargin(std::int64_t value) {
  const std::string label = rowLabel(value);
  if (label.size() >= 4) return label;
  return rightJustified(label, 3) + ' ';
}

std::string titleHeading(const GraphSettings& settings) {
  return "Graph of" + (settings.boardName.empty() ? std::string(" ") : settings.boardName) +
         "Usage: No. of Calls vs Time";
}

std::string periodHeading(const records::CallTally& tally) {
  // Unsigned, so that no tally, however odd, makes the sum undefined.
  std::uint64_t total = 0;
  for (std::int64_t count : tally.speedCounts) total += static_cast<std::uint64_t>(count);
  return periodText(tally.firstDate, tally.lastDate, total);
}

namespace {

// The height of each half-hour bar in rows. The scale is a single-precision
// value; the heights are taken from the exact product of count and scale, so
// a full bar is 15 rows for some peaks and 14 for others (peak 6: scale 2.5,
// 6 x 2.5 = 15; peak 14: 14.9999995).
struct BarHeights {
  double first[24];
  double second[24];
};

BarHeights barHeights(const records::CallTally& tally) {
  const float scale = static_cast<float>(kRows) / static_cast<float>(tally.peak);
  BarHeights heights;
  for (int hour = 0; hour < 24; ++hour) {
    heights.first[hour] = std::floor(static_cast<double>(tally.firstHalf[hour]) * scale);
    heights.second[hour] = std::floor(static_cast<double>(tally.secondHalf[hour]) * scale);
  }
  return heights;
}

// Bar row `row` (15 at the top, 1 at the bottom): its label on rows 15, 10
// and 5, the axis, and the bars that reach it.
std::string barRow(int row, const records::CallTally& tally, const BarHeights& heights, char axis, char barChar) {
  std::string line;
  line.reserve(kLineWidth);
  if (row == 15) {
    line = rowMargin(tally.peak);
  } else if (row == 10) {
    line = rowMargin(twoThirds(tally.peak));
  } else if (row == 5) {
    line = rowMargin(tally.peak / 3);
  } else {
    line = "    ";
  }
  line += axis;
  for (int hour = 0; hour < 24; ++hour) {
    line += ' ';
    line += heights.first[hour] >= row ? barChar : ' ';
    line += heights.second[hour] >= row ? barChar : ' ';
  }
  return padded(std::move(line));
}

// The line under the bars, with the zero label.
std::string baseLine(bool pcGraphics) {
  if (pcGraphics) return "  0 " + std::string(1, kCorner) + std::string(72, kHorizontal) + "  ";
  return "  0 " + std::string(73, '-') + "  ";
}

// The hours under the bars: a one-digit hour under its first-half bar, two
// digits under both bars.
std::string hourLine() {
  std::string hours = "     ";
  for (int hour = 0; hour < 24; ++hour) {
    hours += ' ';
    if (hour < 10) {
      hours += static_cast<char>('0' + hour);
      hours += ' ';
    } else {
      hours += std::to_string(hour);
    }
  }
  return padded(hours);
}

// The speed lines: 300, 1200 and 2400 always; 4800, 9600 and 19200 when one
// of them has calls.
void addSpeedLines(std::vector<std::string>& body, const std::array<std::int64_t, 6>& speeds) {
  body.push_back(std::string(9, ' ') + "Baud Rates/# of calls  300 - " + rightJustified(digits(speeds[0]), 5) +
                 "   1200 - " + rightJustified(digits(speeds[1]), 5) + "    2400 - " +
                 rightJustified(digits(speeds[2]), 5) + std::string(5, ' '));
  if (speeds[3] != 0 || speeds[4] != 0 || speeds[5] != 0) {
    body.push_back(std::string(31, ' ') + "4800 - " + rightJustified(digits(speeds[3]), 5) + "   9600 - " +
                   rightJustified(digits(speeds[4]), 5) + "   19200 - " + rightJustified(digits(speeds[5]), 5) +
                   std::string(5, ' '));
  }
}

}  // namespace

GraphLines layoutGraph(const records::CallTally& tally, const GraphSettings& settings) {
  if (tally.peak == 0) throw base::Failure(base::FailureKind::noCalls, "No calls found in CALLERS.LOG");

  GraphLines lines;
  lines.title = titleHeading(settings);
  lines.period = periodHeading(tally);
  lines.barChar = settings.pcGraphics ? kBlock : '#';

  const BarHeights heights = barHeights(tally);
  const char axis = settings.pcGraphics ? kVertical : '!';
  for (int row = kRows; row >= 1; --row) lines.body.push_back(barRow(row, tally, heights, axis, lines.barChar));
  lines.body.push_back(baseLine(settings.pcGraphics));
  lines.body.push_back(hourLine());
  lines.body.push_back(std::string(24, ' ') + "Time of Day (In 24 Hour Format)" + std::string(24, ' '));
  addSpeedLines(lines.body, tally.speedCounts);
  return lines;
}

GraphLines layoutConnectionGraph(const records::CallTally& tally, const std::array<std::int64_t, 7>& connections,
                                 std::int64_t calls, const GraphSettings& options) {
  GraphLines lines = layoutGraph(tally, options);
  auto shown = [](const std::string& date) { return date.empty() ? std::string("\?\?-\?\?-\?\?") : date; };
  lines.period = periodText(shown(tally.firstDate), shown(tally.lastDate), static_cast<std::uint64_t>(calls));
  lines.body.resize(kSpeedLine);
  for (std::string& line : connectionLines(connections)) lines.body.push_back(std::move(line));
  return lines;
}

std::array<std::string, 2> connectionLines(const std::array<std::int64_t, 7>& counts) {
  // Labels right-justified so that each " - " ends just before its count
  // column, as the speeds' do; each labelled by its connection's title.
  auto group = [&](std::size_t width, std::size_t index) {
    return rightJustified(std::string(records::kConnections[index].title), width) + " - " +
           rightJustified(digits(counts[index]), 5);
  };
  return {
      std::string(6, ' ') + "Connections/# of calls " + group(6, 0) + group(7, 1) + group(8, 2) + std::string(5, ' '),
      std::string(13, ' ') + group(7, 3) + " " + group(6, 4) + group(7, 5) + group(8, 6) + std::string(5, ' ')};
}

}  // namespace graph
