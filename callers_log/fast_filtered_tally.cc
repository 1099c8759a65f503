#include "callers_log/fast_filtered_tally.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/log_input.h"
#include "callers_log/line_scanner.h"
#include "callers_log/log_reading.h"
#include "callers_log/record_fields.h"
#include "callers_log/tally_scan.h"
#include "callers_log/tally_testing.h"
#include "records/call_date.h"
#include "records/record_filter.h"

// hourgraph's tally: the week counts and the filters, over the scan of
// tally_scan.h.
//
// Records are counted per date run as in hourbar's tally (tally.cc), but each run's records go to a
// target chosen once when the run starts: the counts of the run's weekday,
// of the records without a readable date, of the records the date filters
// leave out, of those dated after the latest day a call may bear (no calls,
// whatever the filters), or (with --days) of the run's day, kept only while it can still
// fall in the window. So a record costs what it costs in the plain tally; a
// name is compared only when names are excluded. A segment keeps the same
// counts for its own records, and the main thread adds them up in order.

namespace callers_log {

namespace {

constexpr long kNoDay = LONG_MIN;
constexpr std::size_t kMaxSegmentDays = 512;  // days a segment keeps for --days
// Dates of a callers log have two-digit years, read 1980 to 2079.
constexpr long kFirstDay = 3652;  // 1980-01-01
constexpr long kDaySpan = 36525;  // to 2079-12-31

// The counts a run's records go to.
struct Target {
  Counts counts;
  std::int64_t calls = 0;
};

// Adds `part` to `total`.
void addTarget(Target& total, const Target& part) {
  addCounts(total.counts, part.counts);
  total.calls += part.calls;
}

// A date text as the tally keeps it, control bytes as '?'.
struct DateText {
  char text[kDateLength] = {};
  std::uint8_t length = 0;
};

DateText dateTextOf(const char* date, std::size_t n) {
  DateText t;
  t.length = static_cast<std::uint8_t>(std::min(n, kDateLength));
  for (std::size_t i = 0; i < t.length; ++i) t.text[i] = records::dateByte(date[i]);
  return t;
}

// A day kept for --days, and the places (in run order) of its first and last run.
struct DayBucket {
  Target target;
  std::uint64_t firstRun = 0;
  std::uint64_t lastRun = 0;
  DateText firstText;
  DateText lastText;
};

// The filter as the fast tally applies it.
struct FastFilter {
  bool dated = false;  // a date filter: records without a readable date are left out
  long since = LONG_MIN;
  long until = LONG_MAX;
  long days = 0;
  long latest = LONG_MAX;          // the latest day a call may bear
  std::vector<std::string> names;  // folded
};

FastFilter fastFilterOf(const records::RecordFilter& filter) {
  FastFilter f;
  f.dated = records::hasDateFilter(filter);
  if (filter.since) f.since = records::dayNumber(*filter.since);
  if (filter.until) f.until = records::dayNumber(*filter.until);
  f.days = filter.days;
  f.latest = filter.latestDay;
  f.names = filter.excludedNames;
  return f;
}

// Whether the caller's name in `name` (the bytes before the marker) is
// excluded: compared as foldedName gives it.
bool nameExcluded(const FastFilter& filter, const char* name, const char* end) {
  while (name < end && (*name == ' ' || *name == '\t')) ++name;
  while (end > name && (end[-1] == ' ' || end[-1] == '\t')) --end;
  const auto n = static_cast<std::size_t>(end - name);
  for (const std::string& excluded : filter.names) {
    if (excluded.size() != n) continue;
    std::size_t i = 0;
    for (; i < n; ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != excluded[i]) break;
    }
    if (i == n) return true;
  }
  return false;
}

// What a pass or a segment counted.
struct DatedCounts {
  std::array<Target, 7> weekdays;  // without --days, Monday first
  Target undated;                  // without a date filter: no readable date
  Target discard;                  // left out by the date filters
  Target future;                   // dated after the latest day a call may bear: no calls
  std::int64_t excludedByName = 0;
  std::int64_t dropped = 0;           // calls of days --days let go
  std::map<long, DayBucket> buckets;  // with --days
  long newest = kNoDay;               // with --days: the newest day counted
  bool counted = false;               // without --days: a record was counted
  DateText first;                     // the first non-empty date text counted
  DateText last;                      // the last one counted (may be empty)
  long earliest = kNoDay;             // readable days counted
  long latest = kNoDay;
};

// Lets go of the days before `firstDay`.
void dropDaysBefore(DatedCounts& c, long firstDay) {
  while (!c.buckets.empty() && c.buckets.begin()->first < firstDay) {
    c.dropped += c.buckets.begin()->second.target.calls;
    c.buckets.erase(c.buckets.begin());
  }
}

// The calls per day of the one pass: one counter per day a callers log can
// name (dateOfField reads no other years).
struct DayCalls {
  std::vector<std::int64_t> calls;
  void add(long day, std::int64_t n) {
    if (day < kFirstDay || day >= kFirstDay + kDaySpan) return;
    if (calls.empty()) calls.assign(kDaySpan, 0);
    calls[static_cast<std::size_t>(day - kFirstDay)] += n;
  }
};

// A segment's calls per day, in runs.
struct DayRun {
  std::int32_t day;
  std::uint32_t calls;
};

// What a worker found in one segment of hourgraph's tally.
struct DatedSegment {
  bool complete = false;
  std::uint64_t firstLine = 0;
  std::uint64_t nextLine = 0;
  std::int64_t lineEnds = 0;
  DatedCounts counts;
  std::size_t runCount = 0;
  std::unique_ptr<DayRun[]> runs{new DayRun[kMaxRuns]};
  bool full = false;  // more runs than it holds

  void add(long day, std::int64_t n) {
    if (runCount > 0 && runs[runCount - 1].day == day) {
      runs[runCount - 1].calls += static_cast<std::uint32_t>(n);
    } else if (runCount == kMaxRuns) {
      full = true;
    } else {
      runs[runCount++] = DayRun{static_cast<std::int32_t>(day), static_cast<std::uint32_t>(n)};
    }
  }
};

// The scan's sink for hourgraph: the one pass (failures thrown) or a
// segment (given up instead), counting into `c` and `days`.
template <bool kSegment, class Days>
struct DatedSink {
  DatedSink(const FastFilter& f, const Scanner& s, DatedCounts& counts, Days& d, std::uint64_t firstRun)
      : filter(f), scanner(s), c(counts), days(d), run(firstRun), atStart(firstRun == 0) {}

  const FastFilter& filter;
  const Scanner& scanner;
  DatedCounts& c;
  Days& days;
  std::uint64_t run = 0;  // the place of the next run
  bool atStart = false;   // the scan starts at the log's first line
  bool stop = false;
  bool inRun = false;
  DateText runText;  // as in the log
  Target* target = nullptr;
  long runDay = kNoDay;  // without --days: the day whose calls the run adds to
  std::int64_t runBase = 0;

  bool stopped() const { return kSegment && stop; }

  // Where the caller's name starts: the line's start, after the byte-order
  // mark an editor may put at the start of the log.
  const char* nameStart(std::int64_t lineNumber, const char* marker) const {
    const char* line = scanner.buffer.data() + scanner.lineStart;
    if (atStart && lineNumber == 1)
      line = base::withoutByteOrderMark(std::string_view(line, static_cast<std::size_t>(marker - line))).data();
    return line;
  }

  void lineTooLong(std::int64_t lineNumber) {
    if constexpr (kSegment) {
      stop = true;
    } else {
      throwLineTooLong(lineNumber);
    }
  }

  void fail(const char* p, std::size_t n, std::int64_t lineNumber) {
    if constexpr (kSegment) {
      stop = true;
    } else {
      throwFieldFailure(p, n, lineNumber);
    }
  }

  void record(const char* marker, std::size_t length, std::int64_t lineNumber) {
    const RecordFields f = fieldsOf(marker, length);
    const std::optional<int> hour = hourOf(f.hour, f.hourLength);
    if (!hour) return fail(f.hour, f.hourLength, lineNumber);
    const std::optional<bool> firstHalf = firstHalfOf(f.minute, f.minuteLength);
    if (!firstHalf) return fail(f.minute, f.minuteLength, lineNumber);
    if (*hour < 0) return;  // a damaged record counts nowhere
    const std::optional<int> speed = speedOf(f.speed, f.speedLength);
    if (!speed) return fail(f.speed, f.speedLength, lineNumber);
    if (!filter.names.empty() && nameExcluded(filter, nameStart(lineNumber, marker), marker)) {
      ++c.excludedByName;
      return;
    }
    if (!inRun || f.dateLength != runText.length || !sameDateText(runText.text, f.date, f.dateLength)) {
      startRun(f.date, f.dateLength);
      if (stopped()) return;
    }
    Target& t = *target;
    ++t.calls;
    if (*speed >= 0) {
      ++t.counts.speedCounts[static_cast<std::size_t>(*speed)];
    } else {
      countSpeedText(t.counts, f.speed, f.speedLength);
    }
    countSlot(t.counts, *hour, *firstHalf);
  }

  // The end of the current run.
  void endRun() {
    if (runDay != kNoDay) days.add(runDay, target->calls - runBase);
    runDay = kNoDay;
    if constexpr (kSegment) {
      if (days.full) stop = true;
    }
  }

  void finish() { endRun(); }

  // Counted records of `text` (a readable day `day`, or kNoDay).
  void noteCounted(const DateText& text, long day) {
    if (c.first.length == 0) c.first = text;
    c.last = text;
    c.counted = true;
    if (day != kNoDay) {
      if (c.earliest == kNoDay || day < c.earliest) c.earliest = day;
      if (c.latest == kNoDay || day > c.latest) c.latest = day;
    }
  }

  // A run of the date field `date` starts: its target.
  void startRun(const char* date, std::size_t n) {
    endRun();
    inRun = true;
    runText.length = static_cast<std::uint8_t>(std::min(n, kDateLength));
    std::memcpy(runText.text, date, runText.length);
    const std::uint64_t place = run++;
    const records::CallDate d = records::dateOfField(std::string_view(date, runText.length));
    if (!records::validDate(d)) {
      if (filter.dated) {
        target = &c.discard;
      } else {
        target = &c.undated;
        noteCounted(dateTextOf(date, n), kNoDay);
      }
      return;
    }
    const long day = records::dayNumber(d);
    if (day > filter.latest) {
      target = &c.future;
      return;
    }
    if (day < filter.since || day > filter.until) {
      target = &c.discard;
      return;
    }
    if (filter.days > 0) {
      if (c.newest == kNoDay || day > c.newest) {
        c.newest = day;
        dropDaysBefore(c, day - (filter.days - 1));
      }
      if (day < c.newest - (filter.days - 1)) {
        target = &c.discard;
        return;
      }
      auto [it, added] = c.buckets.try_emplace(day);
      DayBucket& b = it->second;
      const DateText text = dateTextOf(date, n);
      if (added) {
        if (kSegment && c.buckets.size() > kMaxSegmentDays) stop = true;
        b.firstRun = place;
        b.firstText = text;
      }
      b.lastRun = place;
      b.lastText = text;
      target = &b.target;
      return;
    }
    noteCounted(dateTextOf(date, n), day);
    target = &c.weekdays[static_cast<std::size_t>(records::weekdayOfDayNumber(day))];
    runDay = day;
    runBase = target->calls;
  }
};

// Adds a segment's counts (`part`, after everything in `total`) to the one
// pass's; `days`, the filter's --days.
void addDatedCounts(DatedCounts& total, const DatedCounts& part, long days) {
  for (std::size_t i = 0; i < 7; ++i) addTarget(total.weekdays[i], part.weekdays[i]);
  addTarget(total.undated, part.undated);
  addTarget(total.discard, part.discard);
  addTarget(total.future, part.future);
  total.excludedByName += part.excludedByName;
  total.dropped += part.dropped;
  if (part.counted) {
    if (total.first.length == 0) total.first = part.first;
    total.last = part.last;
    total.counted = true;
  }
  if (part.earliest != kNoDay && (total.earliest == kNoDay || part.earliest < total.earliest))
    total.earliest = part.earliest;
  if (part.latest != kNoDay && (total.latest == kNoDay || part.latest > total.latest)) total.latest = part.latest;
  if (days <= 0 || part.buckets.empty()) return;
  for (const auto& [day, later] : part.buckets) {
    auto [it, added] = total.buckets.try_emplace(day, later);
    if (added) continue;
    DayBucket& b = it->second;
    addTarget(b.target, later.target);
    b.lastRun = later.lastRun;
    b.lastText = later.lastText;
  }
  if (total.newest == kNoDay || part.newest > total.newest) total.newest = part.newest;
  dropDaysBefore(total, total.newest - (days - 1));
}

// Puts the slot counts, speeds and connections of a target into `t`: the
// calls of a LOCAL speed text `local`, of another text `other`, the rest
// `modem`.
void addTargetToCounts(records::HourCounts& t, const Target& target) {
  for (std::size_t h = 0; h < 24; ++h) {
    t.table.firstHalf[h] += target.counts.firstHalf[h];
    t.table.secondHalf[h] += target.counts.secondHalf[h];
  }
  for (std::size_t i = 0; i < 6; ++i) t.table.speedCounts[i] += target.counts.speedCounts[i];
  for (std::size_t i = 0; i < 2; ++i) t.table.speedTexts[i] += target.counts.speedTexts[i];
  const std::int64_t local = target.counts.speedTexts[0];
  const std::int64_t other = target.counts.speedTexts[1];
  t.connections[static_cast<std::size_t>(records::Connection::modem)] += target.calls - local - other;
  t.connections[static_cast<std::size_t>(records::Connection::local)] += local;
  t.connections[static_cast<std::size_t>(records::Connection::other)] += other;
  t.calls += target.calls;
}

// Puts a weekday's target into the tally, with its half hours in the week.
void addWeekdayToTally(records::HourTally& t, const Target& target, std::size_t weekday) {
  for (std::size_t h = 0; h < 24; ++h) {
    t.weekdays[weekday][2 * h] += target.counts.firstHalf[h];
    t.weekdays[weekday][2 * h + 1] += target.counts.secondHalf[h];
  }
  addTargetToCounts(t, target);
}

std::string textOf(const DateText& t) { return std::string(t.text, t.length); }

// The part hourgraph adds up, from what the tally counted.
records::FilteredPart partOf(const DatedCounts& c, const DayCalls& dayCalls, const FastFilter& filter) {
  records::FilteredPart part;
  records::HourTally& kept = part.kept;
  kept.excluded = c.excludedByName + c.discard.calls + c.dropped;
  kept.future = c.future.calls;
  if (filter.days > 0) {
    for (const auto& [day, b] : c.buckets) {
      records::DayTally& d = part.days[day];
      records::HourCounts& t = d.tally;
      addTargetToCounts(t, b.target);
      t.table.peak = records::peakOfSlots(t.table.firstHalf, t.table.secondHalf);
      t.table.firstDate = textOf(b.firstText);
      t.table.lastDate = textOf(b.lastText);
      t.firstDate = t.lastDate = t.earliest = t.latest = records::dateOfDayNumber(day);
      d.firstPlace = static_cast<std::int64_t>(b.firstRun);
      d.lastPlace = static_cast<std::int64_t>(b.lastRun);
      part.places = std::max(part.places, d.lastPlace + 1);
    }
    return part;
  }
  for (std::size_t w = 0; w < 7; ++w) addWeekdayToTally(kept, c.weekdays[w], w);
  addTargetToCounts(kept, c.undated);
  kept.undated = c.undated.calls;
  kept.table.peak = records::peakOfSlots(kept.table.firstHalf, kept.table.secondHalf);
  kept.table.firstDate = textOf(c.first);
  kept.table.lastDate = textOf(c.last);
  kept.firstDate = records::dateOfField(kept.table.firstDate);
  kept.lastDate = records::dateOfField(kept.table.lastDate);
  if (c.earliest != kNoDay) {
    kept.earliest = records::dateOfDayNumber(c.earliest);
    kept.latest = records::dateOfDayNumber(c.latest);
  }
  for (std::size_t i = 0; i < dayCalls.calls.size(); ++i) {
    if (dayCalls.calls[i] != 0) records::countDay(kept, kFirstDay + static_cast<long>(i), dayCalls.calls[i]);
  }
  part.places = kept.calls + kept.excluded;
  return part;
}

// hourgraph's tally of `source`, in segments when `segments` asks for it.
records::FilteredPart tallyFilteredSource(const base::ByteSource& source, const FastFilter& filter,
                                          const ScanOptions& options, const std::optional<Plan>& segments) {
  DatedCounts counts;
  DayCalls dayCalls;
  base::ByteSource rest = source;
  std::int64_t lineNumber = 1;
  std::uint64_t firstRun = 0;
  if (segments) {
    const Plan& plan = *segments;
    auto scanOne = [&](Scanner& s, std::vector<char>& window, std::size_t index, DatedSegment& out) {
      out.counts = DatedCounts{};
      out.runCount = 0;
      out.full = false;
      scanSegmentWith(plan, index, s, window, out, [&filter, index](DatedSegment& o, Scanner& sc) {
        return DatedSink<true, DatedSegment>(filter, sc, o.counts, o, std::uint64_t{index} << 32);
      });
    };
    auto takeOne = [&](std::size_t, const DatedSegment& segment) {
      addDatedCounts(counts, segment.counts, filter.days);
      for (std::size_t i = 0; i < segment.runCount; ++i) dayCalls.add(segment.runs[i].day, segment.runs[i].calls);
    };
    const Takeover at = runPlan<DatedSegment>(plan, scanOne, takeOne);
    rest = restAfter(plan, at);
    lineNumber = at.lineNumber;
    firstRun = std::uint64_t{at.segment} << 32;
  }
  Scanner s;
  prepare(s, options.readSize);
  restart(s, rest, lineNumber);
  DatedSink<false, DayCalls> sink(filter, s, counts, dayCalls, firstRun);
  const auto nothing = [] {};  // no progress to tell
  scanOnePass(s, sink, options.kind, nothing, nothing);
  sink.finish();
  return partOf(counts, dayCalls, filter);
}

}  // namespace

records::FilteredPart tallyFilteredLog(const base::LogInput& input, const records::RecordFilter& filter) {
  const bool whole = input.head.empty() && input.gzip == nullptr && !input.positioned;
  return tallyFilteredSource(base::byteSource(input), fastFilterOf(filter), ScanOptions{},
                             whole ? filePlan(input.file.fd) : std::nullopt);
}

records::FilteredPart tallyFilteredBytesWith(std::string_view bytes, const records::RecordFilter& filter,
                                             const ScanOptions& options) {
  base::ByteSource source;
  source.bytes = bytes;
  return tallyFilteredSource(source, fastFilterOf(filter), options, bytesPlan(bytes, options));
}

}  // namespace callers_log
