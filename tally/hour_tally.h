#pragma once

#include <cstdint>

#include "tally/call_record.h"
#include "tally/call_tally.h"

namespace tally {

// hourgraph's tally: the graph's counts plus what its JSON reports. Records
// from any log reader are counted into it one by one; a whole callers log
// tallied by the fast reader is added at once.
struct HourTally {
  CallTally table;           // slots, speeds, peak and the date texts the bulletin shows
  std::int64_t calls = 0;    // counted records
  std::int64_t excluded = 0; // records the filters left out
  CallDate firstDate;        // the dates of table.firstDate and table.lastDate, year 0 if unreadable
  CallDate lastDate;
};

// Counts one record: its half-hour slot, its speed when it is one of the six,
// its date as the last date (and as the first while that is still empty), the
// peak by the rule of the fast tally.
void countRecord(HourTally& tally, const CallRecord& record);

// Adds the tally of a whole log that comes after everything counted so far.
void addLogTally(HourTally& tally, const CallTally& log);

// Adds `later`, whose records all come after those of `tally` in the logs.
void addHourTally(HourTally& tally, const HourTally& later);

// The scale peak of slot counts: the highest count rounded up to even.
std::int64_t peakOfSlots(const CallTally& table);

}  // namespace tally
