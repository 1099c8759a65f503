/*
 * Turns laid-out graph lines into UTF-8 text or into terminal text with optional colours. Both
 * functions convert byte by byte from the bulletin's code page, and they differ in their headings,
 * plain or framed.
 */
#include "graph/terminal_graph.h"

#include <string_view>

#include "graph/bulletin.h"
#include "graph/utf8_text.h"

namespace graph {

std::string plainGraphText(const GraphLines& lines) {
  std::string text = "\n";
  text += utf8Text(plainHeading(lines.title)) + "\n";
  text += utf8Text(plainHeading(lines.period)) + "\n";
  for (const std::string& line : lines.body) text += utf8Text(line) + "\n";
  return text;
}

std::string terminalGraphText(const GraphLines& lines, bool colours, console::Charset charset) {
  // Without colours all three are empty, so the loops below append the same text in both cases.
  const std::string_view white = colours ? std::string_view(kWhite) : std::string_view();
  const std::string_view yellow = colours ? std::string_view(kYellow) : std::string_view();
  const std::string_view reset = colours ? std::string_view(kReset) : std::string_view();
  std::string text;
  for (const std::string* heading : {&lines.title, &lines.period}) {
    text += white;
    text += console::textIn(charset, framedHeading(*heading));
    text += reset;
    text += '\n';
  }
  for (const std::string& line : lines.body) {
    text += white;
    for (char c : line) {
      if (c == lines.barChar) {
        text += yellow;
        text += console::glyphIn(charset, static_cast<unsigned char>(c));
        // White returns after every bar character, so whatever follows on the line never inherits
        // the yellow.
        text += white;
      } else {
        text += console::glyphIn(charset, static_cast<unsigned char>(c));
      }
    }
    text += reset;
    text += '\n';
  }
  return text;
}

}  // namespace graph
