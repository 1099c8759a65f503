#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "records/call_record.h"
#include "records/call_tally.h"

namespace records {

// The most distinct days `HourTally::days` keeps: a little over a century
// (the two-digit years of the callers log, 1980 to 2079, are 36,525 days).
inline constexpr std::size_t kMaxDays = 36600;

// hourgraph's tally without the week: what the --days filter keeps for each
// day (the week of one day follows from its half hours, see tallyOfDay).
struct HourCounts {
  CallTally table;            // slots, speeds, peak and the date texts the bulletin shows
  std::int64_t calls = 0;     // counted records
  std::int64_t excluded = 0;  // records the filters left out
  CallDate firstDate;         // the dates of table.firstDate and table.lastDate, year 0 if unreadable
  CallDate lastDate;
  CallDate earliest;  // the earliest and latest readable dates counted, year 0 while none
  CallDate latest;
  std::array<std::int64_t, kConnectionCount> connections{};  // counted records by Connection, in its order
  std::int64_t skipped = 0;                                  // lines the readers of board logs skipped
  // records dated after the latest day a call may bear: no calls (RecordFilter::latestDay)
  std::int64_t future = 0;
  bool boardLogs = false;  // a log of a board package was read: connection lines, period by date
};

// hourgraph's tally: the graph's counts plus what its JSON reports. Records
// from any log reader are counted into it one by one; a whole callers log
// tallied by the fast reader is added at once.
struct HourTally : HourCounts {
  // The week: the counted calls with a readable date by weekday (Monday
  // first) and half-hour slot (hour * 2, plus 1 from minute 30), and by date
  // (day number as dayNumber gives it, to calls; at most kMaxDays days, see
  // countDay); `undated` counts the calls without a readable date.
  std::array<std::array<std::int64_t, 48>, 7> weekdays{};
  std::map<long, std::int64_t> days;
  std::int64_t undated = 0;
  std::int64_t droppedDayCalls = 0;  // calls of readable dates whose days `days` no longer holds
};

// Counts one record: its half-hour slot, its speed when it is one of the six,
// its connection, its date as the last date (and as the first while that is
// still empty) and among the earliest and latest, the peak by the rule of the
// fast tally, and the week: its weekday and half hour and its day, or undated.
void countRecord(HourTally& tally, const CallRecord& record);

// Counts one record as countRecord does, without the week.
void countRecord(HourCounts& counts, const CallRecord& record);

// The tally of `counts`, all of whose calls are of day `day` (a valid day):
// its week is its half hours in the row of the day's weekday and its calls on
// that day.
HourTally tallyOfDay(long day, const HourCounts& counts);

// Adds `calls` calls of day `day` to `days`; when that makes more than
// kMaxDays days, the oldest day goes and its calls count in droppedDayCalls.
void countDay(HourTally& tally, long day, std::int64_t calls);

// Adds the tally of a whole callers log that comes after everything counted
// so far (its calls of a LOCAL speed text `local`, of another text `other`,
// the rest `modem`).
void addLogTally(HourTally& tally, const CallTally& log);

// Adds `later`, whose records all come after those of `tally` in the logs,
// without the week.
void addHourCounts(HourCounts& tally, const HourCounts& later);

// Adds `later`, whose records all come after those of `tally` in the logs.
void addHourTally(HourTally& tally, const HourTally& later);

// Makes the period the one from the earliest to the latest readable date
// counted (the dates of the board logs, in any order): firstDate, lastDate
// and their texts "MM-DD-YY", both empty when no date could be read.
void takePeriodByDate(HourTally& tally);

}  // namespace records
