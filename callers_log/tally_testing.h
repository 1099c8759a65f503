#pragma once

// The knobs of the fast tally, for tests and fuzzing only: the product calls
// tallyLog and tallyBytes (tally.h), which take the defaults.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/tally_progress.h"
#include "callers_log/line_scanner.h"
#include "callers_log/tally.h"
#include "records/call_tally.h"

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
records::CallTally tallyBytesInChunks(std::string_view bytes, std::size_t readSize, base::TallyProgress& progress,
                                      ScanKind kind = ScanKind::best);

// tallyBytes read as `options` say, so that tests can put the read and
// segment boundaries anywhere.
records::CallTally tallyBytesWith(std::string_view bytes, const ScanOptions& options, base::TallyProgress& progress);

// tallyBytesWith, with the bytes the segments covered.
ScanOutcome tallyBytesScanned(std::string_view bytes, const ScanOptions& options, base::TallyProgress& progress);

// tallyFilteredLog over bytes in memory, read as `options` say.
records::FilteredPart tallyFilteredBytesWith(std::string_view bytes, const records::RecordFilter& filter, const ScanOptions& options);

}  // namespace callers_log
