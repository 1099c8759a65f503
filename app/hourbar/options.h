#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph/graph_settings.h"

namespace app {

// What the command line asks for: how the graph is drawn and where it goes.
using RunOptions = graph::GraphSettings;

// The command tail as a DOS program would get it: the arguments joined by
// single spaces (argv[0] left out).
std::string commandTail(int argc, const char* const* argv);

// The command line read from a tail: leading spaces skipped (not tabs), cut
// at the first CR or NUL, letters a-z turned to capitals, nothing else changed.
std::string takeCommandLine(std::string_view tail);

// The options of a command line; empty when the usage panel is due (neither
// "/B" nor "/S" occurs).
std::optional<RunOptions> readOptions(std::string_view commandLine);

// True when a command line without "/B" and "/S" asks for the usage panel
// rather than being a mistake: empty (or only spaces), or a help word alone
// ("--help", "-h", "/?", any case).
bool usageAsked(std::string_view commandLine);

}  // namespace app
