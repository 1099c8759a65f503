#pragma once

#include "base/log_input.h"
#include "records/filtered_tally.h"
#include "records/record_filter.h"

namespace callers_log {

// hourgraph's fast tally of the callers log `input`, a plain one, from where
// its reading starts (its head first) to its end, or to the end of its last
// complete line for a reading that goes on (base::holdBackUnfinishedLine);
// in segments when it is a whole large regular file read from its start:
// the records that pass `filter` (names, --since, --until, --days) with
// their week counts, those dated after its latest day in `kept.future`, as
// the record-by-record path through countFiltered would count them, without
// a progress line. Failures as tallyLog's (tally.h).
records::FilteredPart tallyFilteredLog(const base::LogInput& input, const records::RecordFilter& filter);

}  // namespace callers_log
