#include "graph/bulletin.h"

namespace graph {

// Placeholder until the graph is written: writes nothing.
void writeGraph(const tally::CallTally&, const app::RunOptions&, console::Console&) {}

}  // namespace graph
