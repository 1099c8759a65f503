#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_settings.h"
#include "records/call_record.h"
#include "records/call_tally.h"

namespace graph {

// The text of the graph, the same for every target.
struct GraphLines {
  std::string title;              // first heading
  std::string period;             // second heading
  std::vector<std::string> body;  // 19 or 20 lines of 79 characters
  char barChar = '#';             // '\xDB' (full block) in graphics mode
};

// Lays out the graph of `tally`. A tally without a counted call (peak 0) is a
// division-by-zero failure, "No calls found in CALLERS.LOG".
GraphLines layoutGraph(const records::CallTally& tally, const GraphSettings& settings);

// The first heading: "Graph of", the board name (or one space), "Usage: No.
// of Calls vs Time".
std::string titleHeading(const GraphSettings& settings);

// The second heading: the period from the first to the last date and the sum
// of the six speed counters.
std::string periodHeading(const records::CallTally& tally);

// The label of a bar row for `value`: its digits while they fit 4 characters,
// else in thousands with k ("12k"), then millions with M, then G and beyond,
// rounded toward zero, so that it never exceeds 4 characters.
std::string rowLabel(std::int64_t value);

// The 4-column margin of a labelled bar row: a label of up to 3 characters
// right-justified in 3 and a space, a 4-character label alone.
std::string rowMargin(std::int64_t value);

// The graph of a tally of the logs of today's board packages: as
// layoutGraph, but the period heading counts `calls` (every call, whatever
// its speed) and shows an empty date text as "??-??-??", and the two
// connection lines of `connections` stand for the speed lines.
GraphLines layoutConnectionGraph(const records::CallTally& tally,
                                 const std::array<std::int64_t, records::kConnectionCount>& connections,
                                 std::int64_t calls, const GraphSettings& options);

// The two connection lines that stand for the speed lines under a graph of
// any log but the classic callers log, from the counts in the order telnet,
// ssh, rlogin, web, modem, local, other: each count right-justified in 5 in
// the speed lines' count columns (39-43, 54-58, 70-74; web in 24-28), 79
// characters, a count of 6 or more digits written whole.
std::array<std::string, 2> connectionLines(const std::array<std::int64_t, records::kConnectionCount>& counts);

}  // namespace graph
