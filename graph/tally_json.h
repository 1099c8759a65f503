#pragma once

#include <string>

#include "tally/hour_tally.h"

namespace graph {

// The tally as JSON (doc/hourgraph_json.md): calls, the dates of the first and
// last counted call (ISO dates, the log's text when it is no date, null
// without calls), the 48 half-hour counts, the six speeds and the excluded
// records; UTF-8, ending in a line feed.
std::string tallyJson(const tally::HourTally& tally);

}  // namespace graph
