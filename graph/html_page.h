#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "records/hour_tally.h"

namespace graph {

// The period of the tally as a reader sees it: "2025-03-01 to 2025-03-31"
// from its readable dates, the log's date texts otherwise ("??" for none);
// UTF-8.
std::string periodText(const records::HourTally& tally);

// The heading of the web outputs: the board's name `board` (UTF-8, already
// trimmed) or "The board" when it is empty, then "calls by `what`".
std::string webTitle(std::string_view board, std::string_view what);

// The tally as one self-contained HTML5 page (inline style sheet and SVG, no
// script, no external reference): the board's name `board` (UTF-8), the
// period and the calls, when it was drawn (`drawnAt`, in local time by TZ)
// and the date of the last call, the busiest half hours and weekdays (every
// one of equal count), the half-hour graph, the week's heat map, the calls
// per day (or week, or month) and the speeds (with the calls at none of them)
// or connections, each chart drawn wide and narrow with its counts in a
// table; light and dark colours by prefers-color-scheme.
std::string htmlPage(const records::HourTally& tally, std::string_view board, std::time_t drawnAt);

}  // namespace graph
