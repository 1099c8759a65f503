#include "records/filtered_tally.h"

#include "records/call_date.h"

namespace records {

void countFiltered(FilteredTally& tally, const CallRecord& record) {
  const std::int64_t place = tally.places++;
  // A caller left out by name stays left out whatever the date says; a date
  // no call can have had yet is no call, so neither counts nor moves --days.
  if (isAfterLatestDay(tally.filter, record) && !excludesName(tally.filter, record)) {
    ++tally.kept.future;
    return;
  }
  if (!passesFilter(tally.filter, record)) {
    ++tally.kept.excluded;
    return;
  }
  if (tally.filter.days <= 0) {
    countRecord(tally.kept, record);
    return;
  }
  const long number = dayNumber(record.date);
  const long span = tally.filter.days - 1;
  if (!tally.days.empty() && number < tally.newestDay - span) {
    ++tally.kept.excluded;
    return;
  }
  if (tally.days.empty() || number > tally.newestDay) {
    tally.newestDay = number;
    // The days now too old: counted as excluded, forgotten.
    while (!tally.days.empty() && tally.days.begin()->first < number - span) {
      tally.kept.excluded += tally.days.begin()->second.tally.calls;
      tally.days.erase(tally.days.begin());
    }
  }
  auto [it, added] = tally.days.try_emplace(number);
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
  tally.kept.future += part.kept.future;
  while (!part.days.empty()) {
    auto node = part.days.extract(part.days.begin());
    DayTally& later = node.mapped();
    const auto it = tally.days.find(node.key());
    if (it == tally.days.end()) {
      later.firstPlace += offset;
      later.lastPlace += offset;
      tally.days.insert(std::move(node));  // the day's node itself, no copy
    } else {
      addHourCounts(it->second.tally, later.tally);
      it->second.lastPlace = later.lastPlace + offset;
    }
  }
  // The bound of countFiltered: only the days back from the newest (always
  // among them) are held.
  if (tally.days.empty()) return;
  tally.newestDay = tally.days.rbegin()->first;
  const long span = tally.filter.days - 1;
  while (!tally.days.empty() && tally.days.begin()->first < tally.newestDay - span) {
    tally.kept.excluded += tally.days.begin()->second.tally.calls;
    tally.days.erase(tally.days.begin());
  }
}

HourTally filteredResult(const FilteredTally& tally) {
  if (tally.filter.days <= 0 || tally.days.empty()) return tally.kept;
  HourTally result;
  result.excluded = tally.kept.excluded;
  result.future = tally.kept.future;
  const long firstDay = tally.days.rbegin()->first - (tally.filter.days - 1);
  const DayTally* first = nullptr;
  const DayTally* last = nullptr;
  for (const auto& [day, counts] : tally.days) {
    if (day < firstDay) {
      result.excluded += counts.tally.calls;
      continue;
    }
    addHourTally(result, tallyOfDay(day, counts.tally));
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

}  // namespace records
