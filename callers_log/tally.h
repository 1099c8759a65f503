#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "callers_log/log_file.h"
#include "console/console.h"
#include "records/call_tally.h"
#include "records/filtered_tally.h"

namespace callers_log {

// Reads the log to its end (or its Ctrl-Z) and counts every call record,
// showing the progress line on row 13 of the console for each counted call.
// Failures: a number out of range or of mismatched type in a field, a line
// longer than 32767 characters, a read error.
records::CallTally tallyLog(LogFile& log, console::Console& console);

// The same tally over bytes in memory (for tests and fuzzing; the knobs of
// the scan are in tally_testing.h).
records::CallTally tallyBytes(std::string_view bytes, console::Console& console);

// hourgraph's fast tally of a whole callers log read from its start: the
// records that pass `filter` (names, --since, --until, --days) with their
// week counts, as the record-by-record path through countFiltered would
// count them, without a progress line. Failures as tallyLog's.
records::FilteredPart tallyFilteredLog(LogFile& log, const records::RecordFilter& filter);

}  // namespace callers_log
