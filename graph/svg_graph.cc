#include "graph/svg_graph.h"

#include <string_view>

#include "graph/utf8_text.h"

namespace graph {

namespace {

// The character grid: one cell of the bulletin is kCellWidth x kCellHeight.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kColumns = 80;
constexpr int kBarRows = 15;   // body lines 0-14 hold the bars
constexpr int kAxisLine = 15;  // body line 15 is the horizontal axis
constexpr int kAxisColumn = 4; // the vertical axis stands in column 4 (from 0)
constexpr int kHeadingRows = 2;

constexpr std::string_view kBlue = "#0000AA";
constexpr std::string_view kWhite = "#FFFFFF";
constexpr std::string_view kYellow = "#FFFF55";

// Code page 437 text as XML character data.
std::string xmlText(std::string_view cp437) {
  std::string out;
  for (char c : utf8Text(cp437)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string number(int value) { return std::to_string(value); }

// The text of `line` from column `from` to `to` (exclusive) as one text
// element stretched over its cells; nothing when those columns are blank.
std::string textAt(const std::string& line, int gridRow, std::size_t from, std::size_t to) {
  if (to > line.size()) to = line.size();
  const auto first = line.find_first_not_of(' ', from);
  if (first == std::string::npos || first >= to) return {};
  const auto last = line.find_last_not_of(' ', to - 1);
  const std::string_view text = std::string_view(line).substr(first, last - first + 1);
  return "<text x=\"" + number(static_cast<int>(first) * kCellWidth) + "\" y=\"" +
         number(gridRow * kCellHeight + 15) + "\" textLength=\"" +
         number(static_cast<int>(text.size()) * kCellWidth) + "\" lengthAdjust=\"spacingAndGlyphs\">" +
         xmlText(text) + "</text>\n";
}

std::string heading(const std::string& text, int gridRow) {
  return "<text x=\"" + number(kColumns * kCellWidth / 2) + "\" y=\"" + number(gridRow * kCellHeight + 15) +
         "\" text-anchor=\"middle\">" + xmlText(text) + "</text>\n";
}

}  // namespace

std::string svgGraph(const GraphLines& lines) {
  const int gridRows = kHeadingRows + static_cast<int>(lines.body.size());
  const int width = kColumns * kCellWidth;
  const int height = gridRows * kCellHeight + kCellHeight / 2;

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(width) +
         "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
  svg += "<title>" + xmlText(lines.title) + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + number(width) + "\" height=\"" + number(height) + "\" fill=\"" +
         std::string(kBlue) + "\"/>\n";

  svg += "<g font-family=\"monospace\" font-size=\"16\" font-weight=\"bold\" fill=\"" + std::string(kWhite) +
         "\" xml:space=\"preserve\">\n";
  svg += heading(lines.title, 0);
  svg += heading(lines.period, 1);
  for (int row = 0; row < static_cast<int>(lines.body.size()); ++row) {
    const std::string& line = lines.body[static_cast<std::size_t>(row)];
    const int gridRow = kHeadingRows + row;
    if (row < kBarRows || row == kAxisLine) {
      svg += textAt(line, gridRow, 0, kAxisColumn);  // the row label
    } else {
      svg += textAt(line, gridRow, 0, line.size());  // hours, axis title, speed totals
    }
  }
  svg += "</g>\n";

  // The axis: up the side of the bar rows and along under them.
  const int axisX = kAxisColumn * kCellWidth + kCellWidth / 2;
  const int axisTop = kHeadingRows * kCellHeight;
  const int axisY = (kHeadingRows + kAxisLine) * kCellHeight + kCellHeight / 2;
  const int axisEnd = (kAxisColumn + 73) * kCellWidth;
  svg += "<path d=\"M" + number(axisX) + " " + number(axisTop) + " V" + number(axisY) + " H" + number(axisEnd) +
         "\" fill=\"none\" stroke=\"" + std::string(kWhite) + "\" stroke-width=\"2\"/>\n";

  // The bars: a column's bar cells stand together above the axis.
  svg += "<g fill=\"" + std::string(kYellow) + "\">\n";
  for (std::size_t column = kAxisColumn + 1; column < static_cast<std::size_t>(kColumns); ++column) {
    int cells = 0;
    for (int row = 0; row < kBarRows && row < static_cast<int>(lines.body.size()); ++row) {
      const std::string& line = lines.body[static_cast<std::size_t>(row)];
      if (column < line.size() && line[column] == lines.barChar) ++cells;
    }
    if (cells == 0) continue;
    svg += "<rect x=\"" + number(static_cast<int>(column) * kCellWidth) + "\" y=\"" +
           number((kHeadingRows + kBarRows - cells) * kCellHeight) + "\" width=\"" + number(kCellWidth) +
           "\" height=\"" + number(cells * kCellHeight) + "\"/>\n";
  }
  svg += "</g>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace graph
