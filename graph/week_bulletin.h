#pragma once

#include <array>
#include <string>

#include "graph/week_layout.h"

namespace graph {

// The colour week bulletin's bright white on blue, the colour of its text:
// bold before the colours, as every terminal and ANSI renderer reads it
// alike (the graph's .CLR keeps its own order, kWhite).
inline const std::string kWeekWhite = "\x1B[1;37;44m";

// The colour prefixes of the shades in the colour week bulletin, lightest
// first, all on blue: cyan, bright cyan, bright white, bright yellow (the
// graph's bar colour); bold first wherever it is set.
inline const std::array<std::string, 4> kShadeColours = {"\x1B[0;36;44m", "\x1B[1;36;44m", kWeekWhite, "\x1B[1;33;44m"};

// A colour week heading line without its line end: WeekWhite, the framed
// heading, Reset.
std::string colourWeekHeadingLine(const std::string& heading);

// A colour body line without its line end: WeekWhite, then each character,
// preceded by its colour prefix (WeekWhite for a character marked '0', its
// shade's for '1' to '4') when that differs from the one in force, spaces
// taking none; then Reset.
std::string colourWeekLine(const std::string& line, const std::string& shades);

// The bytes of the plain week bulletin: an empty line, the two plain
// headings, the body lines, each ending in CR LF.
std::string plainWeekBytes(const WeekLines& lines);

// The bytes of the colour week bulletin: the two colour heading lines and
// the colour body lines, each ending in CR LF.
std::string colourWeekBytes(const WeekLines& lines);

}  // namespace graph
