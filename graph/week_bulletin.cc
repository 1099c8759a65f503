/*
 * Turns a laid-out week into the bytes of its plain and colour bulletins. The plain one is the
 * text alone; the colour one walks a body line beside its string of shade marks and writes an
 * escape sequence only where the colour changes.
 */
#include "graph/week_bulletin.h"

#include "graph/bulletin.h"

namespace graph {

std::string colourWeekHeadingLine(const std::string& heading) { return kWeekWhite + framedHeading(heading) + kReset; }

std::string colourWeekLine(const std::string& line, const std::string& shades) {
  std::string coloured = kWeekWhite;
  const std::string* current = &kWeekWhite;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ') {
      const char mark = i < shades.size() ? shades[i] : '0';
      const std::string* wanted =
          mark >= '1' && mark <= '4' ? &kShadeColours[static_cast<std::size_t>(mark - '1')] : &kWeekWhite;
      // Compares the strings, not the pointers: shade '3' has the same sequence as ordinary text,
      // so going between the two writes nothing.
      if (*wanted != *current) {
        coloured += *wanted;
        current = wanted;
      }
    }
    coloured += line[i];
  }
  coloured += kReset;
  return coloured;
}

std::string plainWeekBytes(const WeekLines& lines) {
  std::string bytes = "\r\n";
  bytes += plainHeading(lines.title) + "\r\n";
  bytes += plainHeading(lines.period) + "\r\n";
  for (const std::string& line : lines.body) bytes += line + "\r\n";
  return bytes;
}

std::string colourWeekBytes(const WeekLines& lines) {
  std::string bytes = colourWeekHeadingLine(lines.title) + "\r\n";
  bytes += colourWeekHeadingLine(lines.period) + "\r\n";
  // Body and shades are read in step, so shades needs an entry for each body line.
  for (std::size_t i = 0; i < lines.body.size(); ++i) bytes += colourWeekLine(lines.body[i], lines.shades[i]) + "\r\n";
  return bytes;
}

}  // namespace graph
