/*
 * Turns laid-out graph lines into the bytes of two bulletins, one plain and one with ANSI colours.
 * Both put the title and the period ahead of the body and end each line through `appendLine`. The
 * plain copy centres a heading with leading spaces alone, while the colour copy fills it to 79
 * characters, which carries the blue background across the line.
 */
#include "graph/bulletin.h"

#include <string>
#include <vector>

#include "graph/layout.h"

namespace graph {

std::string plainHeading(const std::string& heading) {
  const long spaces = 39 - static_cast<long>(heading.size() / 2);
  return std::string(spaces > 0 ? static_cast<std::size_t>(spaces) : 0, ' ') + heading;
}

std::string framedHeading(const std::string& heading) {
  // A heading of 80 characters or more cannot be framed in 79: it stands alone.
  if (heading.size() >= 80) return heading;
  const std::size_t side = (79 - heading.size()) / 2;
  std::string framed = std::string(side, ' ') + heading + std::string(side, ' ');
  // `side` is rounded down, so an odd space goes to the right: 36 characters get 21 on the left
  // and 22 on the right.
  framed.append(79 - framed.size(), ' ');
  return framed;
}

std::string colourHeadingLine(const std::string& heading) { return kWhite + framedHeading(heading) + kReset; }

std::string colourBodyLine(const std::string& line, char barChar) {
  std::string coloured = kWhite;
  for (char ch : line) {
    if (ch == barChar) {
      coloured += kYellow;
      coloured += ch;
      coloured += kWhite;
    } else {
      coloured += ch;
    }
  }
  coloured += kReset;
  return coloured;
}

namespace {

void appendLine(std::string& bytes, const std::string& line) {
  bytes += line;
  bytes += "\r\n";
}

}  // namespace

std::string plainBulletinBytes(const GraphLines& lines) {
  std::string bytes;
  // Only the plain copy opens with an empty line.
  appendLine(bytes, "");
  appendLine(bytes, plainHeading(lines.title));
  appendLine(bytes, plainHeading(lines.period));
  for (const std::string& line : lines.body) appendLine(bytes, line);
  return bytes;
}

std::string colourBulletinBytes(const GraphLines& lines) {
  std::string bytes;
  appendLine(bytes, colourHeadingLine(lines.title));
  appendLine(bytes, colourHeadingLine(lines.period));
  for (const std::string& line : lines.body) appendLine(bytes, colourBodyLine(line, lines.barChar));
  return bytes;
}

}  // namespace graph
