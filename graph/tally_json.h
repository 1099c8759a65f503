#pragma once

#include <string>

#include "records/hour_tally.h"

namespace graph {

// The tally as JSON (doc/hourgraph_json.md): calls, the dates of the period
// (ISO dates, the log's text when it is no date, null without calls or
// without a text), the 48 half-hour counts, the six speeds, the seven
// connections, the week (7 x 48 counts, Monday first), the calls per date in
// date order, the undated calls and those of days dropped from the dates, the
// excluded records and the skipped lines; UTF-8, ending in a line feed.
std::string tallyJson(const records::HourTally& tally);

}  // namespace graph
