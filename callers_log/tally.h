#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "callers_log/log_file.h"
#include "callers_log/tally_progress.h"
#include "records/call_tally.h"

namespace callers_log {

// Reads the log to its end (or its Ctrl-Z) and counts every call record,
// telling `progress` the date of each counted call (the console's progress
// line shows it on row 13).
// Failures: a number out of range or of mismatched type in a field, a line
// longer than 32767 characters, a read error, a log that shrank while it was
// read ("CALLERS.LOG changed while it was read").
records::CallTally tallyLog(LogFile& log, TallyProgress& progress);

// The same tally over bytes in memory (for tests and fuzzing; the knobs of
// the scan are in tally_testing.h).
records::CallTally tallyBytes(std::string_view bytes, TallyProgress& progress);

}  // namespace callers_log
