#pragma once

#include <string>

#include "graph/graph_settings.h"
#include "graph/layout.h"
#include "records/call_tally.h"

namespace graph {

// The colour prefixes of the .CLR file: bright white on blue, bright yellow
// on blue, and back to the terminal's default attributes.
inline const std::string kWhite = "\x1B[37;44;1m";
inline const std::string kYellow = "\x1B[33;44;1m";
inline const std::string kReset = "\x1B[37;44;0m";

// A heading of the plain channel: 39 minus half its length spaces (none when
// that is negative), then the heading, not padded.
std::string plainHeading(const std::string& heading);

// A heading framed to 79 characters: q = (79 - length) / 2 spaces, the heading,
// spaces up to 79; a heading of 80 characters or more comes back unframed.
std::string framedHeading(const std::string& heading);

// A .CLR heading line without its line end: White, the framed heading, Reset.
std::string colourHeadingLine(const std::string& heading);

// A .CLR body line without its line end: White, the line with every `barChar`
// turned into Yellow, barChar, White, then Reset.
std::string colourBodyLine(const std::string& line, char barChar);

// The bytes of the .BBS file for `lines`: an empty line, the two plain
// headings, the body lines, each ending in CR LF.
std::string plainBulletinBytes(const GraphLines& lines);

// The bytes of the .CLR file for `lines`: the two colour heading lines and the
// colour body lines, each ending in CR LF.
std::string colourBulletinBytes(const GraphLines& lines);

}  // namespace graph
