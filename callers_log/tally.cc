#include "callers_log/tally.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "base/byte_source.h"
#include "callers_log/line_scanner.h"
#include "callers_log/log_reading.h"
#include "callers_log/record_fields.h"
#include "callers_log/recorder.h"
#include "callers_log/tally_scan.h"
#include "callers_log/tally_testing.h"
#include "records/call_tally.h"

// hourbar's tally, over the scan of tally_scan.h.
//
// A worker keeps the counts of its segment and the dates of its records in
// order, as runs of equal dates; the main thread takes the segments in
// order, adds their counts and replays their dates through the tally's
// progress, so the progress and the dates come out as one pass would leave
// them.
//
// The counted calls reach the tally's progress (callers_log/tally_progress.h) in
// runs of one date field (recorder.h): the one pass hands a run on when the
// date changes and after each block, the segments after each segment, so
// that a call of the same date costs no call of the progress.

namespace callers_log {

namespace {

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

  // Inlined into the scan of every kind: on one CPU, where this scan does
  // all the work, that took about 3% off the run.
  [[gnu::always_inline]] void record(const char* marker, std::size_t length, std::int64_t lineNumber) {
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
  bool complete = false;        // false: the segment is left to the one-pass scan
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
  scanOnePass(
      s, sink, kind,
      [&] {
        // Before a read that waits for a writer, the screen and standard
        // output show everything counted so far.
        if (mayWait && !readable(s.source.fd)) flushProgress(r);
      },
      [&] { refreshProgress(r); });
  handOn(r);
}

// Scans segment `index` of the plan into `out`.
void scanSegment(const Plan& plan, std::size_t index, Scanner& s, std::vector<char>& window, SegmentResult& out) {
  out.counts = Counts{};
  out.runCount = 0;
  scanSegmentWith(plan, index, s, window, out, [](SegmentResult& result, Scanner&) { return SegmentSink{result}; });
}

// Tallies the segments that workers can read completely, in order, and
// returns where the one-pass scan takes over.
Takeover tallySegments(const Plan& plan, Recorder& r, Counts& counts) {
  return runPlan<SegmentResult>(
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
    const Takeover at = tallySegments(*segments, r, counts);
    rest = restAfter(*segments, at);
    lineNumber = at.lineNumber;
    outcome.segmentBytes = at.offset;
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

}  // namespace

records::CallTally tallyLog(LogFile& log, TallyProgress& progress) {
  base::ByteSource source;
  source.fd = log.fd;
  // Segments for a large regular file read from its start; a pipe, a FIFO
  // or a device is read in one pass.
  return tallySource(source, ScanOptions{}, filePlan(log.fd), progress).tally;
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
