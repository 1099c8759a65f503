#pragma once

#include <string>

#include "graph/layout.h"

namespace graph {

// The graph as a self-contained SVG image for a web page, in the colour
// bulletin's colours (bright white on blue, bright yellow bars): the headings,
// the 48 bars, the axis with its labels, the hours and the speed totals, laid
// out on the bulletin's character grid. Valid XML, no external references.
std::string svgGraph(const GraphLines& lines);

}  // namespace graph
