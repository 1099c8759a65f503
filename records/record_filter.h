#pragma once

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

}  // namespace records
