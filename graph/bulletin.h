#pragma once

#include "app/options.h"
#include "console/console.h"
#include "tally/call_tally.h"

namespace graph {

// Writes the graph where `options` asks: in screen mode on the cleared
// console; otherwise to NAME.BBS and, with the colour flag, NAME.CLR, both
// replaced atomically only when both are complete. Failures: a file that
// cannot be created or written, a tally without calls.
void writeGraph(const tally::CallTally& tally, const app::RunOptions& options,
                console::Console& console);

}  // namespace graph
