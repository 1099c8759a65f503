#include "records/record_filter.h"

#include <algorithm>

#include "base/trim.h"
#include "records/call_date.h"

namespace records {

bool hasDateFilter(const RecordFilter& filter) { return filter.since || filter.until || filter.days > 0; }

bool hasFilter(const RecordFilter& filter) { return hasDateFilter(filter) || !filter.excludedNames.empty(); }

std::string foldedName(std::string_view name) {
  std::string folded(base::trimBlanks(name));
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

bool passesFilter(const RecordFilter& filter, const CallRecord& record) {
  if (hasDateFilter(filter)) {
    if (!validDate(record.date)) return false;
    const long day = dayNumber(record.date);
    if (filter.since && day < dayNumber(*filter.since)) return false;
    if (filter.until && day > dayNumber(*filter.until)) return false;
  }
  if (!filter.excludedNames.empty()) {
    const std::string name = foldedName(record.name);
    if (std::find(filter.excludedNames.begin(), filter.excludedNames.end(), name) != filter.excludedNames.end())
      return false;
  }
  return true;
}

}  // namespace records
