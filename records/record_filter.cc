/*
 * Decides for a single record whether its caller name and date let it count, keeping no state
 * between calls. `days` only makes a readable date compulsory here, since its window can't be
 * known from one record.
 */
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
    // Comes before dayNumber, and with only `days` set it is the whole date test.
    if (!validDate(record.date)) return false;
    const long day = dayNumber(record.date);
    if (filter.since && day < dayNumber(*filter.since)) return false;
    if (filter.until && day > dayNumber(*filter.until)) return false;
  }
  return !excludesName(filter, record);
}

bool excludesName(const RecordFilter& filter, const CallRecord& record) {
  if (filter.excludedNames.empty()) return false;
  const std::string name = foldedName(record.name);
  // An exact match, so an entry stored as "sysop" would never equal the folded "SYSOP".
  return std::find(filter.excludedNames.begin(), filter.excludedNames.end(), name) != filter.excludedNames.end();
}

bool isAfterLatestDay(const RecordFilter& filter, const CallRecord& record) {
  return filter.latestDay != LONG_MAX && validDate(record.date) && dayNumber(record.date) > filter.latestDay;
}

long latestCallDay(std::time_t now) {
  std::tm local{};
  // Without a local time there is no limit: LONG_MAX switches isAfterLatestDay off.
  if (localtime_r(&now, &local) == nullptr) return LONG_MAX;
  return dayNumber(CallDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}) + 1;
}

}  // namespace records
