#pragma once

// The knobs of the fast tallies, for tests and fuzzing only: the product calls
// tallyLog and tallyBytes (tally.h) and tallyFilteredLog
// (fast_filtered_tally.h), which take the defaults.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "callers_log/fast_filtered_tally.h"
#include "callers_log/line_scanner.h"
#include "callers_log/tally.h"
#include "callers_log/tally_progress.h"
#include "records/call_tally.h"
#include "records/filtered_tally.h"
#include "records/record_filter.h"

namespace callers_log {

// How tallyBytesWith reads: all ways give the same tally, the same date for
// each call told to the progress, and the same failures.
struct ScanOptions {
  std::size_t readSize = 32 * 1024;  // bytes taken at a time (at least 1)
  ScanKind kind = ScanKind::best;
  std::size_t segmentSize = 0;  // when not 0 and workers > 0: scanned in segments of this size
  int workers = 0;              // threads scanning segments
  int startableWorkers = -1;    // at most this many of them start (-1: all), as if the system refused the others
};

// A tally and how many bytes of the log the segments' results covered
// before the one pass took over (0 without segments).
struct ScanOutcome {
  records::CallTally tally;
  std::uint64_t segmentBytes = 0;
};

// tallyBytes reading `readSize` bytes at a time (at least 1), so that tests
// can put the read boundaries anywhere, with the scan of kind `kind`.
records::CallTally tallyBytesInChunks(std::string_view bytes, std::size_t readSize, TallyProgress& progress,
                                      ScanKind kind = ScanKind::best);

// tallyBytes read as `options` say, so that tests can put the read and
// segment boundaries anywhere.
records::CallTally tallyBytesWith(std::string_view bytes, const ScanOptions& options, TallyProgress& progress);

// tallyBytesWith, with the bytes the segments covered.
ScanOutcome tallyBytesScanned(std::string_view bytes, const ScanOptions& options, TallyProgress& progress);

// A tally's progress recorded: the calls told, consecutive ones of the same
// label merged into one run (so that any two ways of handing the same calls on
// leave the same record), how many date fields started, and how often each
// moment was told.
class ProgressRecord final : public TallyProgress {
 public:
  // Calls under one label, in the order they were told.
  struct Run {
    std::string label;
    std::uint64_t total = 0;
    bool operator==(const Run&) const = default;
  };

  std::vector<Run> runs;
  int fieldStarts = 0;  // calls told as not carrying on the field before
  int refreshes = 0;
  int flushes = 0;
  int finishes = 0;

  // Adds `count` calls under `label` to the last run when it has that label,
  // else starts a new run.
  void counted(std::string_view label, std::uint32_t count, bool continued) override {
    if (!continued) ++fieldStarts;
    if (runs.empty() || runs.back().label != label) runs.push_back({std::string(label), 0});
    runs.back().total += count;
  }
  void refresh() override { ++refreshes; }
  void flush() override { ++flushes; }
  void finish() override { ++finishes; }
};

// Writes `run` as "label xN", for test failure messages.
inline void PrintTo(const ProgressRecord::Run& run, std::ostream* out) { *out << run.label << " x" << run.total; }

// tallyFilteredLog over bytes in memory, read as `options` say.
records::FilteredPart tallyFilteredBytesWith(std::string_view bytes, const records::RecordFilter& filter,
                                             const ScanOptions& options);

}  // namespace callers_log
