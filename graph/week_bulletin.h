#pragma once

#include <array>
#include <string>

#include "graph/week_layout.h"

namespace graph {

// The colour prefixes of the shades in the colour week bulletin, lightest
// first, all on blue: cyan, bright cyan, bright white, bright yellow (the
// graph's bar colour).
inline const std::array<std::string, 4> kShadeColours = {"\x1B[0;36;44m", "\x1B[36;44;1m", "\x1B[37;44;1m",
                                                         "\x1B[33;44;1m"};

// A colour body line without its line end: White, then each character,
// preceded by its colour prefix (White for a character marked '0', its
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
