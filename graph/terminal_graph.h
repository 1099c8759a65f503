#pragma once

#include <string>

#include "console/charset.h"
#include "graph/layout.h"

namespace graph {

// The plain bulletin's text in UTF-8 with line feeds: an empty line, the two
// plain headings and the body lines.
std::string plainGraphText(const GraphLines& lines);

// The graph as a terminal shows the colour bulletin, in the glyphs of
// `charset` with line feeds: the framed headings and the body lines, in the
// bulletin's colours when `colours` is set, else the same text without escape
// sequences.
std::string terminalGraphText(const GraphLines& lines, bool colours, console::Charset charset = console::Charset::utf8);

}  // namespace graph
