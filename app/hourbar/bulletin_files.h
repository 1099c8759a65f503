#pragma once

#include <optional>

#include "base/replace_file.h"
#include "console/console.h"
#include "graph/graph_settings.h"
#include "records/call_tally.h"

namespace app {

// Writes the graph where `settings` asks: in screen mode on the cleared
// console; otherwise to NAME.BBS and, with the colour flag, NAME.CLR, both
// replaced together (both new or both old) only when both are complete.
// Failures: a file that cannot be created or written, a bulletin that is the
// same file as the callers log `log` or as the other bulletin ("Cannot create
// NAME: Is the same file as OTHER", before anything is written), a tally
// without calls.
void writeGraph(const records::CallTally& tally, const graph::GraphSettings& settings, console::Console& console,
                std::optional<base::FileId> log = std::nullopt);

}  // namespace app
