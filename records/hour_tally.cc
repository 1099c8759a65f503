/*
 * Builds half-hour call tallies, record by record or by merging finished ones, with the calendar
 * part (weekday cells, calls per day, undated calls) layered on the plain counts. The HourTally
 * overload of countRecord runs the HourCounts one and then adds the calendar part; addHourTally
 * and addHourCounts share the merging in the same way. First and last dates follow the order of
 * feeding, so merges must come in log order, while earliest and latest don't depend on it.
 * takePeriodByDate overwrites the former with the latter, so it belongs after the last count or
 * merge.
 */
#include "records/hour_tally.h"

#include <algorithm>
#include <string>

#include "records/call_date.h"

namespace records {

namespace {

// The date text a record shows: its own, else the date written as a log would.
std::string dateTextOf(const CallRecord& record) {
  std::string text;
  if (!record.dateText.empty()) {
    for (char c : record.dateText.substr(0, kDateFieldLength)) text += dateByte(c);
  } else if (validDate(record.date)) {
    text = fieldText(record.date);
  }
  return text;
}

// Takes the last (and while empty the first) date of a span of records.
void takeDates(HourCounts& tally, const std::string& firstText, const CallDate& first, const std::string& lastText,
               const CallDate& last) {
  // The text decides, not the date: a first record reading "bad date" takes the place with an
  // unreadable date, while one without text leaves it open.
  if (tally.table.firstDate.empty() && !firstText.empty()) {
    tally.table.firstDate = firstText;
    tally.firstDate = first;
  }
  tally.table.lastDate = lastText;
  tally.lastDate = last;
}

// True when `a` is a day before `b` (both readable).
bool before(const CallDate& a, const CallDate& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

// Takes `date` among the earliest and latest when it is readable.
void takeEarliestAndLatest(HourCounts& tally, const CallDate& date) {
  if (!validDate(date)) return;
  // An earliest or latest not yet set is itself invalid, so the first readable date fills both.
  if (!validDate(tally.earliest) || before(date, tally.earliest)) tally.earliest = date;
  if (!validDate(tally.latest) || before(tally.latest, date)) tally.latest = date;
}

// Counts one call of `date` (readable or not) in half-hour slot `slot`.
void countWeek(HourTally& tally, const CallDate& date, int slot) {
  if (!validDate(date)) {
    ++tally.undated;
    return;
  }
  ++tally.weekdays[static_cast<std::size_t>(weekdayOf(date))][static_cast<std::size_t>(slot)];
  countDay(tally, dayNumber(date), 1);
}

std::int64_t slotSum(const CallTally& table) {
  std::int64_t sum = 0;
  for (int hour = 0; hour < 24; ++hour) sum += table.firstHalf[hour] + table.secondHalf[hour];
  return sum;
}

}  // namespace

void countRecord(HourTally& tally, const CallRecord& record) {
  // The cast picks the HourCounts overload; without it this function would call itself forever.
  countRecord(static_cast<HourCounts&>(tally), record);
  // Clamped as in the plain count, so both use the same slot: 10:45 is slot 21.
  const int hour = std::clamp(record.hour, 0, 23);
  countWeek(tally, record.date, hour * 2 + (record.minute < 30 ? 0 : 1));
}

void countRecord(HourCounts& tally, const CallRecord& record) {
  CallTally& t = tally.table;
  const std::string text = dateTextOf(record);
  takeDates(tally, text, record.date, text, record.date);
  takeEarliestAndLatest(tally, record.date);
  ++tally.connections[static_cast<std::size_t>(record.connection)];
  for (std::size_t i = 0; i < kSpeeds.size(); ++i)
    if (record.bps == kSpeeds[i]) ++t.speedCounts[i];
  const int hour = std::clamp(record.hour, 0, 23);
  std::int64_t& slot = record.minute < 30 ? t.firstHalf[hour] : t.secondHalf[hour];
  ++slot;
  // Slots only grow, so looking at this hour keeps the peak equal to peakOfSlots over the whole
  // table; three calls in one slot give 4.
  raisePeak(t.peak, t.firstHalf[hour]);
  raisePeak(t.peak, t.secondHalf[hour]);
  ++tally.calls;
}

HourTally tallyOfDay(long day, const HourCounts& counts) {
  HourTally tally;
  static_cast<HourCounts&>(tally) = counts;
  // An empty day must not leave a zero entry in `days`.
  if (counts.calls == 0) return tally;
  auto& row = tally.weekdays[static_cast<std::size_t>(weekdayOf(dateOfDayNumber(day)))];
  for (std::size_t hour = 0; hour < 24; ++hour) {
    row[2 * hour] = counts.table.firstHalf[hour];
    row[2 * hour + 1] = counts.table.secondHalf[hour];
  }
  countDay(tally, day, counts.calls);
  return tally;
}

void countDay(HourTally& tally, long day, std::int64_t calls) {
  auto [it, added] = tally.days.try_emplace(day, 0);
  it->second += calls;
  // One call adds at most one day, so one removal is enough. A new day older than all those kept
  // is itself removed, and its calls go straight to droppedDayCalls.
  if (added && tally.days.size() > kMaxDays) {
    tally.droppedDayCalls += tally.days.begin()->second;
    tally.days.erase(tally.days.begin());
  }
}

void addLogTally(HourTally& tally, const CallTally& log) {
  HourTally later;
  later.table = log;
  later.calls = slotSum(log);
  later.firstDate = dateOfField(log.firstDate);
  later.lastDate = dateOfField(log.lastDate);
  // The table holds just these two dates, so earliest and latest come from them alone, and the
  // week of `later` stays empty.
  takeEarliestAndLatest(later, later.firstDate);
  takeEarliestAndLatest(later, later.lastDate);
  const std::int64_t local = log.speedTexts[0];
  const std::int64_t other = log.speedTexts[1];
  // Taken as the remainder so that the connections add up to the calls: 10 calls with 2 local and
  // 1 other leave 7.
  later.connections[static_cast<std::size_t>(Connection::modem)] = later.calls - local - other;
  later.connections[static_cast<std::size_t>(Connection::local)] = local;
  later.connections[static_cast<std::size_t>(Connection::other)] = other;
  addHourTally(tally, later);
}

void addHourCounts(HourCounts& tally, const HourCounts& later) {
  tally.excluded += later.excluded;
  tally.skipped += later.skipped;
  tally.future += later.future;
  tally.boardLogs = tally.boardLogs || later.boardLogs;
  // The counts above matter even without calls; the dates don't, and going on would overwrite the
  // last date with an empty one.
  if (later.calls == 0) return;
  CallTally& t = tally.table;
  for (int hour = 0; hour < 24; ++hour) {
    t.firstHalf[hour] += later.table.firstHalf[hour];
    t.secondHalf[hour] += later.table.secondHalf[hour];
  }
  for (std::size_t i = 0; i < kSpeeds.size(); ++i) t.speedCounts[i] += later.table.speedCounts[i];
  for (std::size_t i = 0; i < tally.connections.size(); ++i) tally.connections[i] += later.connections[i];
  takeDates(tally, later.table.firstDate, later.firstDate, later.table.lastDate, later.lastDate);
  takeEarliestAndLatest(tally, later.earliest);
  takeEarliestAndLatest(tally, later.latest);
  // Peaks can't be combined directly: 3 and 3 calls in the same slot have peaks of 4 each, but
  // together 6.
  t.peak = peakOfSlots(t.firstHalf, t.secondHalf);
  tally.calls += later.calls;
}

void addHourTally(HourTally& tally, const HourTally& later) {
  if (later.calls != 0) {
    for (std::size_t day = 0; day < tally.weekdays.size(); ++day)
      for (std::size_t slot = 0; slot < tally.weekdays[day].size(); ++slot)
        tally.weekdays[day][slot] += later.weekdays[day][slot];
    // Going through countDay keeps the kMaxDays limit during the merge.
    for (const auto& [day, calls] : later.days) countDay(tally, day, calls);
    tally.undated += later.undated;
    tally.droppedDayCalls += later.droppedDayCalls;
  }
  addHourCounts(tally, later);
}

void takePeriodByDate(HourTally& tally) {
  tally.firstDate = tally.earliest;
  tally.lastDate = tally.latest;
  tally.table.firstDate = validDate(tally.earliest) ? fieldText(tally.earliest) : std::string();
  tally.table.lastDate = validDate(tally.latest) ? fieldText(tally.latest) : std::string();
}

}  // namespace records
