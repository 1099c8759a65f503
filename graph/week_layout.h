#pragma once

#include <string>
#include <vector>

#include "graph/graph_settings.h"
#include "records/hour_tally.h"

namespace graph {

// The text of the week bulletin: the calls by weekday and half hour as rows
// of shade cells.
struct WeekLines {
  std::string title;                // first heading
  std::string period;               // second heading
  std::vector<std::string> body;    // lines of 79 characters (a legend of very large counts is longer)
  std::vector<std::string> shades;  // for each body line and character: '1' to '4' a shade, '0' anything else
};

// Lays out the week of `tally` (its `weekdays`, its earliest and latest
// dates): PC shade blocks or, without `pcGraphics`, the ASCII ". : + #".
// A tally without a call of readable date is a division-by-zero failure.
WeekLines layoutWeek(const records::HourTally& tally, const GraphSettings& settings);

// The first heading: "Graph of", the board name (or one space), "Usage: No.
// of Calls by Weekday and Time".
std::string weekTitleHeading(const GraphSettings& settings);

// The legend of the shades for a busiest half hour of `busiest` calls: each
// shade that covers a count, as its glyph, a space and its range ("10-19", a
// single count alone), three spaces between them.
std::string shadeLegend(std::int64_t busiest, bool pcGraphics);

}  // namespace graph
