#pragma once

#include <climits>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/call_record.h"

namespace records {

// Which records hourgraph counts.
struct RecordFilter {
  std::vector<std::string> excludedNames;  // as foldedName gives them
  std::optional<CallDate> since;           // first day counted
  std::optional<CallDate> until;           // last day counted
  int days = 0;                            // when not 0: only the last `days` days up to the newest counted date
  long latestDay = LONG_MAX;               // the latest day (dayNumber) a call may bear: a later date is no call
};

// True when the filter looks at dates (so records without a readable date are left out).
bool hasDateFilter(const RecordFilter& filter);

// True when the filter may leave any record out.
bool hasFilter(const RecordFilter& filter);

// A caller's name for comparing: blanks (spaces, tabs) at both ends removed,
// ASCII letters in upper case.
std::string foldedName(std::string_view name);

// Whether `record` passes the names, --since and --until (not --days, which
// depends on the newest date of all).
bool passesFilter(const RecordFilter& filter, const CallRecord& record);

// Whether the caller's name of `record` is one the filter leaves out.
bool excludesName(const RecordFilter& filter, const CallRecord& record);

// Whether `record` bears a readable date after filter.latestDay: a date no
// call can have had yet (a caller can type one into a log), so no call at
// all; it counts as a skipped line, not as a call the filters left out.
bool isAfterLatestDay(const RecordFilter& filter, const CallRecord& record);

// The latest day a call may bear in a run at `now`: the day number of the
// local date then, and one more, a day's grace for time zones.
long latestCallDay(std::time_t now = std::time(nullptr));

}  // namespace records
