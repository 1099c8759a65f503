#pragma once

namespace app {

// The whole run of hourgraph, from the command line to the exit status: 0
// after the outputs (or --help, --version), 1 after a failed run (one line on
// standard error, nothing replaced), 2 for a command line it cannot take.
int runHourgraph(int argc, const char* const* argv);

}  // namespace app
