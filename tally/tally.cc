#include "tally/tally.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "tally/line_scanner.h"
#include "tally/log_reading.h"
#include "tally/record_fields.h"
#include "tally/recorder.h"
#include "tally/segments.h"
#include "tally/tally_testing.h"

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
// through the progress line, so the screen, standard output and the dates
// come out as one pass would leave them. A segment whose reading the worker
// cannot finish on its own terms (a NUL or Ctrl-Z byte, a line that is too
// long, a number that fails, too many dates, a read error) is read again,
// with everything after it, by the one-pass scan, which then raises the
// failure where it arises.
//
// There are as many workers as CPUs the process may use (segments.h), up to
// a dozen; on one CPU there are none and the file is read in one pass. The
// workers hand segments over through atomic counters (segments.cc), so a
// thread sleeps only when it must wait.
//
// A date that changes while the screen still shows the last progress line,
// with a text of the same length, rewrites only the date's cells: the same
// cells the three screen operations would leave.

namespace tally {

namespace {

constexpr std::size_t kSegmentSize = 1024 * 1024;
constexpr std::size_t kMaxRuns = 32 * 1024;  // date runs a segment may hold
constexpr int kMaxWorkers = 12;

// The one-pass scan counts every record at once and fails where the rules
// fail.
struct PassSink {
  Recorder& r;
  Counts& counts;

  static constexpr bool stopped() { return false; }

  [[noreturn]] static void lineTooLong(std::int64_t lineNumber) { throwLineTooLong(lineNumber); }

  // Inlined into the scan: on one CPU, where this scan does all the work,
  // that took about 3% off the run.
  void record(const char* marker, std::size_t length, std::int64_t lineNumber) {
    const RecordFields f = fieldsOf(marker, length);
    const std::optional<int> hour = hourOf(f.hour, f.hourLength);
    if (!hour) throwFieldFailure(f.hour, f.hourLength, lineNumber);
    const std::optional<bool> firstHalf = firstHalfOf(f.minute, f.minuteLength);
    if (!firstHalf) throwFieldFailure(f.minute, f.minuteLength, lineNumber);
    if (*hour < 0) return;  // a damaged record counts nowhere
    countSameDateOr(r, f.date, f.dateLength);
    const std::optional<int> speed = speedOf(f.speed, f.speedLength);
    if (!speed) throwFieldFailure(f.speed, f.speedLength, lineNumber);
    if (*speed >= 0) {
      ++counts.speedCounts[static_cast<std::size_t>(*speed)];
    } else {
      countSpeedText(counts, f.speed, f.speedLength);
    }
    countSlot(counts, *hour, *firstHalf);
    const auto h = static_cast<std::size_t>(*hour);
    CallTally& t = r.tally;
    if (counts.firstHalf[h] > t.peak) t.peak = counts.firstHalf[h] + 1;
    if (counts.secondHalf[h] > t.peak) t.peak = counts.secondHalf[h] + 1;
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

  void lineTooLong(std::int64_t) { stop = true; }

  [[gnu::noinline]] void record(const char* marker, std::size_t length, std::int64_t) {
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
    if (mayWait && !readable(s.source.fd)) {
      flushEcho(r);
      console::flush(r.console);
    }
    if (!refill(s)) break;
    scan(s, sink);
    console::refresh(r.console);
  }
  // The last line, without a line end.
  if (s.fill - s.lineStart > kMaxLineLength) throwLineTooLong(s.lineNumber);
  if (s.record != kNone) sink.record(s.buffer.data() + s.record, s.fill - s.record, s.lineNumber);
}

// ---------------------------------------------------------------------------
// Segments

// Where the tally is cut into segments.
struct Plan {
  LogSource source;  // positioned reads of the file, or the bytes in memory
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
  LogSource source = plan.source;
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
    const std::optional<std::size_t> n = tryReadLogBytes(source, window.data() + have, step);
    if (!n) return std::nullopt;
    if (*n == 0) return x - 1 + std::max<std::size_t>(have, 1);  // the log ends in this line
    have += *n;
  }
}

// Scans segment `index` of the plan into `out`.
void scanSegment(const Plan& plan, std::size_t index, Scanner& s, std::vector<char>& window, SegmentResult& out) {
  out.complete = false;
  out.counts = Counts{};
  out.runCount = 0;
  const std::uint64_t begin = std::uint64_t{index} * plan.segmentSize;
  const std::uint64_t end = std::min<std::uint64_t>(begin + plan.segmentSize, plan.size);
  const std::optional<std::uint64_t> first = lineStartFrom(plan, begin, window);
  const std::optional<std::uint64_t> next = lineStartFrom(plan, end, window);
  if (!first || !next) return;
  out.firstLine = *first;
  out.nextLine = *next;
  LogSource source = plan.source;
  source.offset = *first;
  source.limit = *next;
  restart(s, source, 1);
  SegmentSink sink{out};
  const ScanFunction<SegmentSink> scan = scanOfKind<SegmentSink>(plan.kind);
  while (refill(s)) {
    scan(s, sink);
    if (sink.stopped()) return;
  }
  // A last line without a line end is left to the one-pass scan, which also
  // reads what a board may have added to the log meanwhile.
  if (s.givenUp || s.fill != s.lineStart || s.record != kNone) return;
  out.lineEnds = s.lineNumber - 1;
  out.complete = true;
}

void addCounts(Counts& total, const Counts& part) {
  for (std::size_t h = 0; h < 24; ++h) {
    total.firstHalf[h] += part.firstHalf[h];
    total.secondHalf[h] += part.secondHalf[h];
  }
  for (std::size_t i = 0; i < 6; ++i) total.speedCounts[i] += part.speedCounts[i];
  for (std::size_t i = 0; i < 2; ++i) total.speedTexts[i] += part.speedTexts[i];
}

// What each worker keeps between segments.
struct WorkerState {
  Scanner scanner;
  std::vector<char> window;
};

// Tallies the segments that workers can read completely, in order, and
// returns where the one-pass scan takes over: the offset of a line start and
// its line number.
std::pair<std::uint64_t, std::int64_t> tallySegments(const Plan& plan, Recorder& r, Counts& counts) {
  std::uint64_t offset = 0;
  std::int64_t lineNumber = 1;
  // Without the memory for the workers the one pass reads the whole log.
  std::vector<std::unique_ptr<WorkerState>> workers;
  std::vector<SegmentResult> slots;
  try {
    workers.resize(static_cast<std::size_t>(plan.workers));
    for (auto& w : workers) {
      w = std::make_unique<WorkerState>();
      prepare(w->scanner, plan.readSize);
      w->scanner.speculative = true;
      w->window.resize(kMaxLineLength + 3);
    }
    slots = std::vector<SegmentResult>(static_cast<std::size_t>(plan.workers) + 2);
  } catch (const std::bad_alloc&) {
    return {offset, lineNumber};
  }
  SegmentJobs jobs;
  jobs.startableThreads = plan.startableThreads;
  jobs.segments = plan.segments;
  jobs.workers = plan.workers;
  jobs.slots = slots.size();
  jobs.scan = [&](int worker, std::size_t index, std::size_t slot) {
    WorkerState& w = *workers[static_cast<std::size_t>(worker)];
    scanSegment(plan, index, w.scanner, w.window, slots[slot]);
  };
  jobs.take = [&](std::size_t, std::size_t slot) {
    const SegmentResult& segment = slots[slot];
    if (!segment.complete || segment.firstLine != offset) return false;
    for (std::size_t i = 0; i < segment.runCount; ++i) {
      const DateRun& run = segment.runs[i];
      countDates(r, run.date, run.length, run.count);
    }
    addCounts(counts, segment.counts);
    r.tally.peak = peakOf(counts);
    lineNumber += segment.lineEnds;
    offset = segment.nextLine;
    console::refresh(r.console);
    return true;
  };
  runSegments(jobs);
  return {offset, lineNumber};
}

// How many workers scan segments beside the main thread, which takes their
// results in order: none on one CPU, where the one pass is fastest.
int workerCount() {
  const int cpus = usableCpus();
  return cpus <= 1 ? 0 : std::min(kMaxWorkers, cpus);
}

// The tally of `source` (a file to be read from where it stands, or bytes in
// memory), in segments when `segments` asks for it.
ScanOutcome tallySource(const LogSource& source, const ScanOptions& options, const std::optional<Plan>& segments,
                        console::Console& console) {
  ScanOutcome outcome;
  auto recorder = std::make_unique<Recorder>(console);
  Recorder& r = *recorder;
  const EchoFlush flushAtTheEnd{r};
  Counts counts;
  LogSource rest = source;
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

  CallTally& t = outcome.tally;
  t = r.tally;
  t.firstHalf = counts.firstHalf;
  t.secondHalf = counts.secondHalf;
  t.speedCounts = counts.speedCounts;
  t.speedTexts = counts.speedTexts;
  t.firstDate.assign(r.firstDate, r.firstLength);
  if (r.counted) t.lastDate.assign(r.progress + kProgressPrefix.size(), r.dateLength);
  return outcome;
}

}  // namespace

CallTally tallyLog(LogFile& log, console::Console& console) {
  LogSource source;
  source.fd = log.fd;
  const ScanOptions options;
  std::optional<Plan> segments;
  struct stat st {};
  const int workers = workerCount();
  // Segments for a large regular file read from its start; a pipe, a FIFO
  // or a device is read in one pass.
  if (workers > 0 && ::fstat(log.fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) >= 8 * std::uint64_t{kSegmentSize} && ::lseek(log.fd, 0, SEEK_CUR) == 0) {
    Plan plan;
    plan.source = source;
    plan.source.positioned = true;
    plan.size = static_cast<std::uint64_t>(st.st_size);
    plan.segmentSize = kSegmentSize;
    plan.segments = static_cast<std::size_t>((plan.size + kSegmentSize - 1) / kSegmentSize);
    plan.workers = workers;
    segments = plan;
  }
  return tallySource(source, options, segments, console).tally;
}

CallTally tallyBytes(std::string_view bytes, console::Console& console) {
  return tallyBytesWith(bytes, ScanOptions{}, console);
}

CallTally tallyBytesInChunks(std::string_view bytes, std::size_t readSize, console::Console& console,
                             ScanKind kind) {
  ScanOptions options;
  options.readSize = readSize;
  options.kind = kind;
  return tallyBytesWith(bytes, options, console);
}

CallTally tallyBytesWith(std::string_view bytes, const ScanOptions& options, console::Console& console) {
  return tallyBytesScanned(bytes, options, console).tally;
}

ScanOutcome tallyBytesScanned(std::string_view bytes, const ScanOptions& options, console::Console& console) {
  LogSource source;
  source.bytes = bytes;
  std::optional<Plan> segments;
  if (options.segmentSize > 0 && options.workers > 0) {
    Plan plan;
    plan.source = source;
    plan.size = bytes.size();
    plan.segmentSize = options.segmentSize;
    plan.segments = (bytes.size() + options.segmentSize - 1) / options.segmentSize;
    plan.workers = options.workers;
    plan.readSize = options.readSize;
    plan.kind = options.kind;
    plan.startableThreads = options.startableWorkers;
    segments = plan;
  }
  return tallySource(source, options, segments, console);
}

}  // namespace tally
