/*
 * Counts records through a filter, singly or as whole log parts, and gives the final tally.
 * Without a day limit everything goes into `kept`; with one, passed records are gathered by day,
 * since a later record can still move the newest day, and filteredResult picks the days at the
 * end. `places` numbers the records across parts, so parts must be added in log order.
 */
#include "tally/filtered_tally.h"

#include "tally/call_date.h"

namespace tally {

void countFiltered(FilteredTally& tally, const CallRecord& record) {
  const std::int64_t place = tally.places++;
  if (!passesFilter(tally.filter, record)) {
    ++tally.kept.excluded;
    return;
  }
  if (tally.filter.days <= 0) {
    countRecord(tally.kept, record);
    return;
  }
  auto [it, added] = tally.days.try_emplace(dayNumber(record.date));
  DayTally& day = it->second;
  if (added) day.firstPlace = place;
  day.lastPlace = place;
  countRecord(day.tally, record);
}

void addFilteredPart(FilteredTally& tally, FilteredPart&& part) {
  const std::int64_t offset = tally.places;
  tally.places += part.places;
  if (tally.filter.days <= 0) {
    addHourTally(tally.kept, part.kept);
    return;
  }
  tally.kept.excluded += part.kept.excluded;
  while (!part.days.empty()) {
    auto node = part.days.extract(part.days.begin());
    DayTally& later = node.mapped();
    const auto it = tally.days.find(node.key());
    if (it == tally.days.end()) {
      // Places in a part do not know what came before it: with 10 records seen earlier, its place
      // 3 becomes 13.
      later.firstPlace += offset;
      later.lastPlace += offset;
      tally.days.insert(std::move(node));  // the day's node itself, no copy
    } else {
      addHourTally(it->second.tally, later.tally);
      it->second.lastPlace = later.lastPlace + offset;
    }
  }
}

HourTally filteredResult(const FilteredTally& tally) {
  if (tally.filter.days <= 0 || tally.days.empty()) return tally.kept;
  HourTally result;
  result.excluded = tally.kept.excluded;
  // Both ends count: with 3 days and newest day 100 this is 98. The newest day itself is thus
  // kept, so `first` and `last` are set after the loop.
  const long firstDay = tally.days.rbegin()->first - (tally.filter.days - 1);
  const DayTally* first = nullptr;
  const DayTally* last = nullptr;
  for (const auto& [day, counts] : tally.days) {
    if (day < firstDay) {
      result.excluded += counts.tally.calls;
      continue;
    }
    addHourTally(result, counts.tally);
    if (!first || counts.firstPlace < first->firstPlace) first = &counts;
    if (!last || counts.lastPlace > last->lastPlace) last = &counts;
  }
  // The dates are those of the first and last counted record in log order.
  result.table.firstDate = first->tally.table.firstDate;
  result.firstDate = first->tally.firstDate;
  result.table.lastDate = last->tally.table.lastDate;
  result.lastDate = last->tally.lastDate;
  return result;
}

}  // namespace tally
