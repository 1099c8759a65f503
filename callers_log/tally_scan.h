#pragma once

// The scan both fast tallies share (hourbar's, tally.h, and hourgraph's
// through the filters, fast_filtered_tally.h): the one pass over the rest of
// a log, and the segments of a large file, planned, scanned by workers and
// taken in order. Each tally brings its own sink (the counting of a record)
// and its own segment result; the templates here are instantiated with them,
// so that the sink's calls are inlined into the scan as before.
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
// that starts in the next. A worker keeps what its segment counted; the main
// thread takes the segments in order and adds them up, so the tally comes out
// as one pass would leave it. A segment whose reading the worker cannot
// finish on its own terms (a NUL or Ctrl-Z byte, a line that is too long, a
// number that fails, more than its result holds, a read error) is read again,
// with everything after it, by the one-pass scan, which then raises the
// failure where it arises.
//
// As many threads scan as CPUs the process may use (segments.h), up to a
// dozen: workers and the main thread, which scans a segment whenever the
// one it takes next is not ready, so that no CPU has more than one of them
// to run. On one CPU there are no workers and the file is read in one pass.
// The segments are handed over through atomic counters (segments.cc), so a
// thread sleeps only when it must wait.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/segments.h"
#include "callers_log/callers_log_layout.h"
#include "callers_log/line_scanner.h"
#include "callers_log/record_fields.h"

namespace callers_log {

struct ScanOptions;  // tally_testing.h

inline constexpr std::size_t kSegmentSize = 1024 * 1024;
inline constexpr std::size_t kMaxRuns = 32 * 1024;  // date runs a segment may hold

// The one pass over the rest of the log, from the start of a line in `s`,
// through `sink`: `beforeRead()` before each read, `afterScan()` after the
// scan of each read, then the last line, which has no line end.
template <class Sink, class BeforeRead, class AfterScan>
void scanOnePass(Scanner& s, Sink& sink, ScanKind kind, BeforeRead beforeRead, AfterScan afterScan) {
  const ScanFunction<Sink> scan = scanOfKind<Sink>(kind);
  for (;;) {
    beforeRead();
    if (!refill(s)) break;
    scan(s, sink);
    afterScan();
  }
  if (s.fill - s.lineStart > kMaxLineLength) sink.lineTooLong(s.lineNumber);
  if (s.record != kNone) sink.record(s.buffer.data() + s.record, s.fill - s.record, s.lineNumber);
}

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

// The plan of segments for a large regular file `fd` read from its start on
// more than one CPU; nothing for anything else, which one pass reads.
std::optional<Plan> filePlan(int fd);

// The plan of segments for bytes in memory as `options` ask; nothing when
// they ask for none.
std::optional<Plan> bytesPlan(std::string_view bytes, const ScanOptions& options);

// The offset of the first line that starts at or after `x`, as far as the
// bytes around it can tell without the rules a segment leaves to the
// one-pass scan; nothing when they cannot.
std::optional<std::uint64_t> lineStartFrom(const Plan& plan, std::uint64_t x, std::vector<char>& window);

// Adds `part` to `total`.
void addCounts(Counts& total, const Counts& part);

// What each worker keeps between segments.
struct WorkerState {
  Scanner scanner;
  std::vector<char> window;
};

// Scans segment `index` of the plan into `out` (its counts already reset)
// with the sink `makeSink(out, s)` gives. A `Result` has the fields
// `complete`, `firstLine`, `nextLine` and `lineEnds` this sets; a sink has
// `stopped()` and `finish()` besides what the scan calls.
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

// Where the one-pass scan takes over from the segments: the offset of a line
// start, its line number and the index of the first segment not taken.
struct Takeover {
  std::uint64_t offset = 0;
  std::int64_t lineNumber = 1;
  std::size_t segment = 0;
};

// Has the workers scan the segments of the plan into results of type
// `Result` by `scanOne(scanner, window, index, result)` and takes those they
// could read completely, in order, by `takeOne(index, result)`; returns
// where the one-pass scan takes over.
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

// The bytes the one pass reads after the segments `at` took: `plan`'s
// source from there on.
inline base::ByteSource restAfter(const Plan& plan, const Takeover& at) {
  base::ByteSource rest = plan.source;
  rest.offset = at.offset;
  return rest;
}

}  // namespace callers_log
