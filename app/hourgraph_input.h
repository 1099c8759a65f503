#pragma once

#include <string>

#include "app/hourgraph_options.h"
#include "tally/hour_tally.h"

namespace app {

// The logs of `options` counted as one log, in the order given, through the
// filters when any is given (else by the fast tally). `reading` names the log
// being read while it is read, and is empty afterwards, so that the report of
// a failure can name it. Failures: a log that cannot be opened or read, a
// number out of range or of mismatched type, a line too long.
tally::HourTally tallyHourgraphLogs(const HourgraphOptions& options, std::string& reading);

}  // namespace app
