#pragma once

namespace app {

// The whole run of the tool, from the command line to the exit status:
// 0 after a graph or the usage panel asked for (an empty line or a help
// word), 2 after the usage panel for a line without /B or /S, 1 after the
// error report.
int runHourbar(int argc, const char* const* argv);

}  // namespace app
