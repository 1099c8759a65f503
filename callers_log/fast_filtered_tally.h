#pragma once

#include "callers_log/log_file.h"
#include "records/filtered_tally.h"
#include "records/record_filter.h"

namespace callers_log {

// hourgraph's fast tally of a whole callers log read from its start: the
// records that pass `filter` (names, --since, --until, --days) with their
// week counts, those dated after its latest day in `kept.future`, as the
// record-by-record path through countFiltered would count them, without a
// progress line. Failures as tallyLog's (tally.h).
records::FilteredPart tallyFilteredLog(LogFile& log, const records::RecordFilter& filter);

}  // namespace callers_log
