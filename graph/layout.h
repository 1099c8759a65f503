#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "tally/call_tally.h"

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
GraphLines layoutGraph(const tally::CallTally& tally, const app::RunOptions& options);

}  // namespace graph
