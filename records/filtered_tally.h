#pragma once

#include <cstdint>
#include <map>

#include "records/call_record.h"
#include "records/hour_tally.h"
#include "records/record_filter.h"

namespace records {

// The records of one day, with the places of its first and last record in
// the logs, for the --days filter, which knows its last day only at the end.
struct DayTally {
  HourCounts tally;  // without the week, which follows from the day and its half hours
  std::int64_t firstPlace = 0;
  std::int64_t lastPlace = 0;
};

// What the records of one log counted alone add up to (a callers log's fast
// tally, tally.h, or any log through countFiltered): the records that passed
// and how many it left out, by day with --days.
struct FilteredPart {
  HourTally kept;                 // without --days: the records that passed; `excluded`: all it left out
  std::map<long, DayTally> days;  // with --days: the passed records of the days that may count, places from 0
  std::int64_t places = 0;        // records seen, more than every place in `days`
};

// A tally through a filter, fed record by record: its part, and what the
// counting goes by.
struct FilteredTally : FilteredPart {
  RecordFilter filter;
  long newestDay = 0;  // with --days: the newest day passed so far (while `days` is not empty)
};

// Adds `part`, a log counted alone that comes after everything counted so
// far (its days taken over, not copied).
void addFilteredPart(FilteredTally& tally, FilteredPart&& part);

// Counts `record` into the tally if it passes the filter, else as excluded;
// a record dated after filter.latestDay (and not left out by name) only in
// `kept.future`.
// With --days only the days from the newest passed so far back to `days` - 1
// days before it are kept (at most `days` day tallies): a record older is
// excluded as it comes, and the days a newer record leaves behind are
// excluded then.
void countFiltered(FilteredTally& tally, const CallRecord& record);

// The tally of what passed, --days applied, everything left out in `excluded`.
HourTally filteredResult(const FilteredTally& tally);

}  // namespace records
