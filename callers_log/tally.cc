#include "callers_log/tally.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "base/segments.h"
#include "callers_log/line_scanner.h"
#include "callers_log/log_reading.h"
#include "callers_log/record_fields.h"
#include "callers_log/recorder.h"
#include "callers_log/tally_testing.h"
#include "records/call_date.h"
#include "records/record_filter.h"

// How the log is read fast.
//
// The stream the rules describe is the file up to its first Ctrl-Z with every
// NUL byte taken out; each read buffer is brought to that form as it comes
// in (both bytes are rare, so this costs one strchrnul pass). What is left is
// split into lines at CR, LF and CR LF.
//
// The buffer is scanned in blocks of 64 bytes. For each block three bit masks
// are made at once: CR bytes, LF bytes, and the places where "called at " may
// start ('c' with 't' eight bytes on): with SSE2 or AVX2 on x86-64, NEON on
// 64-bit ARM, plain code elsewhere. A block without a marker only adds its
// line ends to the line number and checks the length of the line that ends
// first in it (every later line ending in the block is shorter than 64). A
// marker makes its line a record, which is counted when the end of the line
// is seen; markers before that end are passed over.
//
// The buffer holds the current line from its start: when a read needs room,
// the open line is moved to the front. A line never holds more than 32767
// characters (a longer one is a failure), so the memory is fixed.
//
// A large regular file is cut into segments that worker threads scan at the
// same time, each from the first line that starts in it to the first line
// that starts in the next. A worker keeps the counts of its segment and the
// dates of its records in order, as runs of equal dates; the main thread
// takes the segments in order, adds their counts and replays their dates
// through the tally's progress, so the progress and the dates come out as
// one pass would leave them. A segment whose reading the worker cannot
// finish on its own terms (a NUL or Ctrl-Z byte, a line that is too long, a
// number that fails, too many dates, a read error) is read again,
// with everything after it, by the one-pass scan, which then raises the
// failure where it arises.
//
// As many threads scan as CPUs the process may use (segments.h), up to a
// dozen: workers and the main thread, which scans a segment whenever the
// one it takes next is not ready, so that no CPU has more than one of them
// to run. On one CPU there are no workers and the file is read in one pass.
// The segments are handed over through atomic counters (segments.cc), so a
// thread sleeps only when it must wait.
//
// The counted calls reach the tally's progress (callers_log/tally_progress.h) in
// runs of one date field (recorder.h): the one pass hands a run on when the
// date changes and after each block, the segments after each segment, so
// that a call of the same date costs no call of the progress.

namespace callers_log {

namespace {

constexpr std::size_t kSegmentSize = 1024 * 1024;
constexpr std::size_t kMaxRuns = 32 * 1024;  // date runs a segment may hold
constexpr int kMaxThreads = 12;              // threads that scan segments, the main thread's included

// The one-pass scan counts every record at once and fails where the rules
// fail.
struct PassSink {
  Recorder& r;
  Counts& counts;

  static constexpr bool stopped() { return false; }

  // The failures hand the pending calls on first: the progress shows every
  // call counted before the failure.
  [[noreturn, gnu::cold, gnu::noinline]] void lineTooLong(std::int64_t lineNumber) {
    handOn(r);
    throwLineTooLong(lineNumber);
  }

  [[noreturn, gnu::cold, gnu::noinline]] void fail(const char* p, std::size_t n, std::int64_t lineNumber) {
    handOn(r);
    throwFieldFailure(p, n, lineNumber);
  }

  // Inlined into the scan: on one CPU, where this scan does all the work,
  // that took about 3% off the run.
  void record(const char* marker, std::size_t length, std::int64_t lineNumber) {
    const RecordFields f = fieldsOf(marker, length);
    const std::optional<int> hour = hourOf(f.hour, f.hourLength);
    if (!hour) fail(f.hour, f.hourLength, lineNumber);
    const std::optional<bool> firstHalf = firstHalfOf(f.minute, f.minuteLength);
    if (!firstHalf) fail(f.minute, f.minuteLength, lineNumber);
    if (*hour < 0) return;  // a damaged record counts nowhere
    countDate(r, f.date, f.dateLength);
    const std::optional<int> speed = speedOf(f.speed, f.speedLength);
    if (!speed) fail(f.speed, f.speedLength, lineNumber);
    if (*speed >= 0) {
      ++counts.speedCounts[static_cast<std::size_t>(*speed)];
    } else {
      countSpeedText(counts, f.speed, f.speedLength);
    }
    countSlot(counts, *hour, *firstHalf);
    const auto h = static_cast<std::size_t>(*hour);
    records::CallTally& t = r.tally;
    // records::peakOfSlots' rule, kept per call (records::raisePeak).
    records::raisePeak(t.peak, counts.firstHalf[h]);
    records::raisePeak(t.peak, counts.secondHalf[h]);
  }
};

// A run of calls with the same date field.
struct DateRun {
  char date[kDateLength];
  std::uint8_t length;
  std::uint32_t count;
};

// What a worker found in one segment.
struct SegmentResult {
  bool complete = false;      // false: the segment is left to the one-pass scan
  std::uint64_t firstLine = 0;  // offset of the first line the segment holds
  std::uint64_t nextLine = 0;   // offset of the first line of the next segment
  std::int64_t lineEnds = 0;
  Counts counts;
  std::size_t runCount = 0;
  // kMaxRuns runs; left uninitialised, so that only the pages a segment
  // fills take memory.
  std::unique_ptr<DateRun[]> runs{new DateRun[kMaxRuns]};
};

// A segment's scan keeps counts and dates, and gives up where the one-pass
// scan would fail or where its rules need more than the segment.
struct SegmentSink {
  SegmentResult& out;
  bool stop = false;

  bool stopped() const { return stop; }
  void finish() {}

  void lineTooLong(std::int64_t) { stop = true; }

  void record(const char* marker, std::size_t length, std::int64_t) {
    const RecordFields f = fieldsOf(marker, length);
    const std::optional<int> hour = hourOf(f.hour, f.hourLength);
    const std::optional<bool> firstHalf = firstHalfOf(f.minute, f.minuteLength);
    if (!hour || !firstHalf) {
      stop = true;
      return;
    }
    if (*hour < 0) return;
    const std::optional<int> speed = speedOf(f.speed, f.speedLength);
    if (!speed) {
      stop = true;
      return;
    }
    DateRun* last = out.runCount > 0 ? &out.runs[out.runCount - 1] : nullptr;
    if (last != nullptr && last->length == f.dateLength && sameDateText(last->date, f.date, f.dateLength)) {
      ++last->count;
    } else if (out.runCount == kMaxRuns) {
      stop = true;
      return;
    } else {
      DateRun& run = out.runs[out.runCount++];
      std::memcpy(run.date, f.date, f.dateLength);
      run.length = static_cast<std::uint8_t>(f.dateLength);
      run.count = 1;
    }
    if (*speed >= 0) {
      ++out.counts.speedCounts[static_cast<std::size_t>(*speed)];
    } else {
      countSpeedText(out.counts, f.speed, f.speedLength);
    }
    countSlot(out.counts, *hour, *firstHalf);
  }
};

// The one pass over the rest of the log, from the start of a line; when
// `mayWait`, the log is a pipe, a FIFO or a device whose reads may wait.
void scanToTheEnd(Scanner& s, Recorder& r, Counts& counts, ScanKind kind, bool mayWait) {
  PassSink sink{r, counts};
  const ScanFunction<PassSink> scan = scanOfKind<PassSink>(kind);
  for (;;) {
    // Before a read that waits for a writer, the screen and standard output
    // show everything counted so far.
    if (mayWait && !readable(s.source.fd)) flushProgress(r);
    if (!refill(s)) break;
    scan(s, sink);
    refreshProgress(r);
  }
  // The last line, without a line end.
  if (s.fill - s.lineStart > kMaxLineLength) sink.lineTooLong(s.lineNumber);
  if (s.record != kNone) sink.record(s.buffer.data() + s.record, s.fill - s.record, s.lineNumber);
  handOn(r);
}

// ---------------------------------------------------------------------------
// Segments

// Where the tally is cut into segments.
struct Plan {
  base::ByteSource source;  // positioned reads of the file, or the bytes in memory
  std::uint64_t size = 0;
  std::size_t segmentSize = kSegmentSize;
  std::size_t segments = 0;
  int workers = 0;
  std::size_t readSize = kReadSize;
  ScanKind kind = ScanKind::best;
  int startableThreads = -1;  // as SegmentJobs has it
};

// The offset of the first line that starts at or after `x`, as far as the
// bytes around it can tell without the rules a segment leaves to the
// one-pass scan; nothing when they cannot.
std::optional<std::uint64_t> lineStartFrom(const Plan& plan, std::uint64_t x, std::vector<char>& window) {
  if (x == 0) return 0;
  // The byte before x, then a line end within the longest line, and the
  // byte after it.
  const std::size_t want = kMaxLineLength + 3;
  window.resize(want);
  const char* w = window.data();
  base::ByteSource source = plan.source;
  source.offset = x - 1;
  std::size_t have = 0;
  std::size_t i = 0;
  for (;;) {
    for (; i < have; ++i) {
      const char c = w[i];
      if (c == 0 || c == 26) return std::nullopt;
      if (c == '\n' && i > 0) return x + i;
      if (c == '\n') return x;
      if (c == '\r') {
        if (i + 1 == have) break;  // the next byte decides
        if (w[i + 1] == 0 || w[i + 1] == 26) return std::nullopt;
        return x + i + (w[i + 1] == '\n' ? 1 : 0);
      }
    }
    if (have == want) return std::nullopt;  // a line too long for the rules of a segment
    // Most lines end soon: read a little first.
    const std::size_t step = have == 0 ? 512 : want - have;
    const std::optional<std::size_t> n = base::readBytes(source, window.data() + have, step);
    if (!n) return std::nullopt;
    if (*n == 0) return x - 1 + std::max<std::size_t>(have, 1);  // the log ends in this line
    have += *n;
  }
}

// What each worker keeps between segments.
struct WorkerState {
  Scanner scanner;
  std::vector<char> window;
};

// Scans segment `index` of the plan into `out` (its counts already reset)
// with the sink `makeSink(out, s)` gives.
template <class Result, class MakeSink>
void scanSegmentWith(const Plan& plan, std::size_t index, Scanner& s, std::vector<char>& window, Result& out,
                     MakeSink makeSink) {
  out.complete = false;
  const std::uint64_t begin = std::uint64_t{index} * plan.segmentSize;
  const std::uint64_t end = std::min<std::uint64_t>(begin + plan.segmentSize, plan.size);
  const std::optional<std::uint64_t> first = lineStartFrom(plan, begin, window);
  const std::optional<std::uint64_t> next = lineStartFrom(plan, end, window);
  if (!first || !next) return;
  out.firstLine = *first;
  out.nextLine = *next;
  base::ByteSource source = plan.source;
  source.offset = *first;
  source.limit = *next;
  restart(s, source, 1);
  auto sink = makeSink(out, s);
  const ScanFunction<decltype(sink)> scan = scanOfKind<decltype(sink)>(plan.kind);
  while (refill(s)) {
    scan(s, sink);
    if (sink.stopped()) return;
  }
  // A last line without a line end is left to the one-pass scan, which also
  // reads what a board may have added to the log meanwhile.
  if (s.givenUp || s.fill != s.lineStart || s.record != kNone) return;
  sink.finish();
  if (sink.stopped()) return;
  out.lineEnds = s.lineNumber - 1;
  out.complete = true;
}

// Has the workers scan the segments of the plan into results of type
// `Result` by `scanOne(scanner, window, index, result)` and takes those they
// could read completely, in order, by `takeOne(index, result)`; returns
// where the one-pass scan takes over: the offset of a line start, its line
// number and the index of the first segment not taken.
struct Takeover {
  std::uint64_t offset = 0;
  std::int64_t lineNumber = 1;
  std::size_t segment = 0;
};

template <class Result, class ScanOne, class TakeOne>
Takeover runPlan(const Plan& plan, ScanOne scanOne, TakeOne takeOne) {
  Takeover at;
  // Without the memory for the workers the one pass reads the whole log.
  std::vector<std::unique_ptr<WorkerState>> workers;
  std::vector<Result> slots;
  try {
    // The workers' states, and the main thread's after them: it scans too.
    workers.resize(static_cast<std::size_t>(plan.workers) + 1);
    for (auto& w : workers) {
      w = std::make_unique<WorkerState>();
      prepare(w->scanner, plan.readSize);
      w->scanner.speculative = true;
      w->window.resize(kMaxLineLength + 3);
    }
    // While the main thread scans a segment, each worker may finish one and
    // go on to the next: room for two per worker, the main thread's and one.
    slots = std::vector<Result>(2 * static_cast<std::size_t>(plan.workers) + 2);
  } catch (const std::bad_alloc&) {
    return at;
  }
  base::SegmentJobs jobs;
  jobs.startableThreads = plan.startableThreads;
  jobs.segments = plan.segments;
  jobs.workers = plan.workers;
  jobs.callerScans = true;
  jobs.slots = slots.size();
  jobs.scan = [&](int worker, std::size_t index, std::size_t slot) {
    WorkerState& w = *workers[static_cast<std::size_t>(worker)];
    scanOne(w.scanner, w.window, index, slots[slot]);
  };
  jobs.take = [&](std::size_t index, std::size_t slot) {
    const Result& segment = slots[slot];
    if (!segment.complete || segment.firstLine != at.offset) return false;
    takeOne(index, segment);
    at.lineNumber += segment.lineEnds;
    at.offset = segment.nextLine;
    at.segment = index + 1;
    return true;
  };
  base::runSegments(jobs);
  return at;
}

// Scans segment `index` of the plan into `out`.
void scanSegment(const Plan& plan, std::size_t index, Scanner& s, std::vector<char>& window, SegmentResult& out) {
  out.counts = Counts{};
  out.runCount = 0;
  scanSegmentWith(plan, index, s, window, out, [](SegmentResult& result, Scanner&) { return SegmentSink{result}; });
}

void addCounts(Counts& total, const Counts& part) {
  for (std::size_t h = 0; h < 24; ++h) {
    total.firstHalf[h] += part.firstHalf[h];
    total.secondHalf[h] += part.secondHalf[h];
  }
  for (std::size_t i = 0; i < 6; ++i) total.speedCounts[i] += part.speedCounts[i];
  for (std::size_t i = 0; i < 2; ++i) total.speedTexts[i] += part.speedTexts[i];
}

// Tallies the segments that workers can read completely, in order, and
// returns where the one-pass scan takes over: the offset of a line start and
// its line number.
std::pair<std::uint64_t, std::int64_t> tallySegments(const Plan& plan, Recorder& r, Counts& counts) {
  const Takeover at = runPlan<SegmentResult>(
      plan,
      [&](Scanner& s, std::vector<char>& window, std::size_t index, SegmentResult& out) {
        scanSegment(plan, index, s, window, out);
      },
      [&](std::size_t, const SegmentResult& segment) {
        for (std::size_t i = 0; i < segment.runCount; ++i) {
          const DateRun& run = segment.runs[i];
          countDates(r, run.date, run.length, run.count);
        }
        addCounts(counts, segment.counts);
        r.tally.peak = records::peakOfSlots(counts.firstHalf, counts.secondHalf);
        refreshProgress(r);
      });
  return {at.offset, at.lineNumber};
}

// How many workers scan segments beside the main thread, which takes the
// results in order and scans whenever the next one is not ready: one thread
// per CPU, up to kMaxThreads; none on one CPU, where the one pass is
// fastest.
int workerCount() {
  const int cpus = base::usableCpus();
  return cpus <= 1 ? 0 : std::min(kMaxThreads, cpus) - 1;
}

// The tally of `source` (a file to be read from where it stands, or bytes in
// memory), in segments when `segments` asks for it.
ScanOutcome tallySource(const base::ByteSource& source, const ScanOptions& options, const std::optional<Plan>& segments,
                        TallyProgress& progress) {
  ScanOutcome outcome;
  auto recorder = std::make_unique<Recorder>(progress);
  Recorder& r = *recorder;
  const ProgressFinish finishAtTheEnd{r};
  Counts counts;
  base::ByteSource rest = source;
  std::int64_t lineNumber = 1;
  if (segments) {
    const auto [offset, number] = tallySegments(*segments, r, counts);
    rest = segments->source;
    rest.offset = offset;
    lineNumber = number;
    outcome.segmentBytes = offset;
  }
  Scanner s;
  prepare(s, options.readSize);
  restart(s, rest, lineNumber);
  struct stat st {};
  const bool mayWait = rest.fd >= 0 && ::fstat(rest.fd, &st) == 0 && !S_ISREG(st.st_mode);
  scanToTheEnd(s, r, counts, options.kind, mayWait);

  records::CallTally& t = outcome.tally;
  t = r.tally;
  t.firstHalf = counts.firstHalf;
  t.secondHalf = counts.secondHalf;
  t.speedCounts = counts.speedCounts;
  t.speedTexts = counts.speedTexts;
  t.firstDate.assign(r.firstDate, r.firstLength);
  if (r.counted) t.lastDate.assign(r.date, r.dateLength);
  return outcome;
}

// ---------------------------------------------------------------------------
// hourgraph's tally: the week counts and the filters
//
// Records are counted per date run as above, but each run's records go to a
// target chosen once when the run starts: the counts of the run's weekday,
// of the records without a readable date, of the records the date filters
// leave out, of those dated after the latest day a call may bear (no calls,
// whatever the filters), or (with --days) of the run's day, kept only while it can still
// fall in the window. So a record costs what it costs in the plain tally; a
// name is compared only when names are excluded. A segment keeps the same
// counts for its own records, and the main thread adds them up in order.

constexpr long kNoDay = LONG_MIN;
constexpr std::size_t kMaxSegmentDays = 512;  // days a segment keeps for --days
// Dates of a callers log have two-digit years, read 1980 to 2079.
constexpr long kFirstDay = 3652;       // 1980-01-01
constexpr long kDaySpan = 36525;       // to 2079-12-31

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
  std::int64_t dropped = 0;              // calls of days --days let go
  std::map<long, DayBucket> buckets;     // with --days
  long newest = kNoDay;                  // with --days: the newest day counted
  bool counted = false;                  // without --days: a record was counted
  DateText first;                        // the first non-empty date text counted
  DateText last;                         // the last one counted (may be empty)
  long earliest = kNoDay;                // readable days counted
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
  long runDay = kNoDay;   // without --days: the day whose calls the run adds to
  std::int64_t runBase = 0;

  bool stopped() const { return kSegment && stop; }

  // Where the caller's name starts: the line's start, after the byte-order
  // mark an editor may put at the start of the log.
  const char* nameStart(std::int64_t lineNumber, const char* marker) const {
    const char* line = scanner.buffer.data() + scanner.lineStart;
    if (atStart && lineNumber == 1 && marker - line >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) line += 3;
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
  if (part.earliest != kNoDay && (total.earliest == kNoDay || part.earliest < total.earliest)) total.earliest = part.earliest;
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
records::FilteredPart tallyFilteredSource(const base::ByteSource& source, const FastFilter& filter, const ScanOptions& options,
                                 const std::optional<Plan>& segments) {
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
    rest = plan.source;
    rest.offset = at.offset;
    lineNumber = at.lineNumber;
    firstRun = std::uint64_t{at.segment} << 32;
  }
  Scanner s;
  prepare(s, options.readSize);
  restart(s, rest, lineNumber);
  DatedSink<false, DayCalls> sink(filter, s, counts, dayCalls, firstRun);
  const ScanFunction<DatedSink<false, DayCalls>> scan = scanOfKind<DatedSink<false, DayCalls>>(options.kind);
  while (refill(s)) scan(s, sink);
  if (s.fill - s.lineStart > kMaxLineLength) throwLineTooLong(s.lineNumber);
  if (s.record != kNone) sink.record(s.buffer.data() + s.record, s.fill - s.record, s.lineNumber);
  sink.finish();
  return partOf(counts, dayCalls, filter);
}

// The plan of segments for a large regular file read from its start.
std::optional<Plan> filePlan(int fd) {
  const int workers = workerCount();
  struct stat st {};
  if (workers > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) >= 8 * std::uint64_t{kSegmentSize} && ::lseek(fd, 0, SEEK_CUR) == 0) {
    Plan plan;
    plan.source.fd = fd;
    plan.source.positioned = true;
    plan.size = static_cast<std::uint64_t>(st.st_size);
    // Every read of the segments and of the one pass after them knows the
    // size the file had: one that ends before it shrank.
    plan.source.startSize = plan.size;
    plan.source.sizeNoted = true;
    plan.segmentSize = kSegmentSize;
    plan.segments = static_cast<std::size_t>((plan.size + kSegmentSize - 1) / kSegmentSize);
    plan.workers = workers;
    return plan;
  }
  return std::nullopt;
}

// The plan of segments for bytes in memory as `options` ask.
std::optional<Plan> bytesPlan(std::string_view bytes, const ScanOptions& options) {
  if (options.segmentSize == 0 || options.workers <= 0) return std::nullopt;
  Plan plan;
  plan.source.bytes = bytes;
  plan.size = bytes.size();
  plan.segmentSize = options.segmentSize;
  plan.segments = (bytes.size() + options.segmentSize - 1) / options.segmentSize;
  plan.workers = options.workers;
  plan.readSize = options.readSize;
  plan.kind = options.kind;
  plan.startableThreads = options.startableWorkers;
  return plan;
}

}  // namespace

records::CallTally tallyLog(LogFile& log, TallyProgress& progress) {
  base::ByteSource source;
  source.fd = log.fd;
  // Segments for a large regular file read from its start; a pipe, a FIFO
  // or a device is read in one pass.
  return tallySource(source, ScanOptions{}, filePlan(log.fd), progress).tally;
}

records::FilteredPart tallyFilteredLog(LogFile& log, const records::RecordFilter& filter) {
  base::ByteSource source;
  source.fd = log.fd;
  return tallyFilteredSource(source, fastFilterOf(filter), ScanOptions{}, filePlan(log.fd));
}

records::FilteredPart tallyFilteredBytesWith(std::string_view bytes, const records::RecordFilter& filter, const ScanOptions& options) {
  base::ByteSource source;
  source.bytes = bytes;
  return tallyFilteredSource(source, fastFilterOf(filter), options, bytesPlan(bytes, options));
}

records::CallTally tallyBytes(std::string_view bytes, TallyProgress& progress) {
  return tallyBytesWith(bytes, ScanOptions{}, progress);
}

records::CallTally tallyBytesInChunks(std::string_view bytes, std::size_t readSize, TallyProgress& progress,
                                      ScanKind kind) {
  ScanOptions options;
  options.readSize = readSize;
  options.kind = kind;
  return tallyBytesWith(bytes, options, progress);
}

records::CallTally tallyBytesWith(std::string_view bytes, const ScanOptions& options, TallyProgress& progress) {
  return tallyBytesScanned(bytes, options, progress).tally;
}

ScanOutcome tallyBytesScanned(std::string_view bytes, const ScanOptions& options, TallyProgress& progress) {
  base::ByteSource source;
  source.bytes = bytes;
  return tallySource(source, options, bytesPlan(bytes, options), progress);
}

}  // namespace callers_log
