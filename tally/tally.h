#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "tally/call_tally.h"
#include "tally/log_file.h"

namespace tally {

// Reads the log to its end (or its Ctrl-Z) and counts every call record,
// showing the progress line on row 13 of the console for each counted call.
// Failures: a number out of range or of mismatched type in a field, a line
// longer than 32767 characters, a read error.
CallTally tallyLog(LogFile& log, console::Console& console);

// The same tally over bytes in memory (for tests and fuzzing).
CallTally tallyBytes(std::string_view bytes, console::Console& console);

// Which instructions the scan of the log uses: the best this processor has,
// the base set of the architecture, or plain byte-by-byte code. All give the
// same tally.
enum class ScanKind { best, base, portable };

// How tallyBytesWith reads: all ways give the same tally, the same console
// operations and the same failures.
struct ScanOptions {
  std::size_t readSize = 32 * 1024;  // bytes taken at a time (at least 1)
  ScanKind kind = ScanKind::best;
  std::size_t segmentSize = 0;  // when not 0 and workers > 0: scanned in segments of this size
  int workers = 0;              // threads scanning segments
  std::uint64_t* segmentBytes = nullptr;  // when set: receives how many bytes the segments' results covered
};

// tallyBytes reading `readSize` bytes at a time (at least 1), so that tests
// can put the read boundaries anywhere, with the scan of kind `kind`.
CallTally tallyBytesInChunks(std::string_view bytes, std::size_t readSize, console::Console& console,
                             ScanKind kind = ScanKind::best);

// tallyBytes read as `options` say, so that tests can put the read and
// segment boundaries anywhere.
CallTally tallyBytesWith(std::string_view bytes, const ScanOptions& options, console::Console& console);

}  // namespace tally
