#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "callers_log/callers_log_layout.h"
#include "callers_log/numeric_value.h"

namespace callers_log {

// Where the log's bytes come from: an open file descriptor, or bytes in
// memory when `fd` is -1.
struct LogSource {
  int fd = -1;
  std::string_view bytes;
  std::uint64_t offset = 0;  // where the next read starts (in `bytes`, or in the file when `positioned`)
  bool positioned = false;   // read the file at `offset` (pread) instead of where it stands
  std::uint64_t limit = UINT64_MAX;  // nothing at or after this offset is handed out
};

// Reads up to `size` bytes into `out`, retrying interrupted reads; 0 at the
// end. A read error is an input/output failure "CALLERS.LOG cannot be read".
std::size_t readLogBytes(LogSource& source, char* out, std::size_t size);

// readLogBytes for a reading that may be given up and done again: nothing on
// a read error instead of the failure.
std::optional<std::size_t> tryReadLogBytes(LogSource& source, char* out, std::size_t size);

// Throws the invalid-argument failure for line `lineNumber` (from 1) being
// longer than kMaxLineLength.
[[noreturn]] void throwLineTooLong(std::int64_t lineNumber);

// Throws the failure for a field of line `lineNumber` whose number read with
// `status` (overflow or type mismatch).
[[noreturn]] void throwNumberFailure(NumberStatus status, std::int64_t lineNumber);

}  // namespace callers_log
