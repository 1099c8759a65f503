#include "graph/layout.h"
// STUB: to be implemented.
namespace graph {
GraphLines layoutGraph(const tally::CallTally&, const app::RunOptions&) { return {}; }
}  // namespace graph
