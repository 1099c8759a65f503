#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_source.h"
#include "callers_log/callers_log_layout.h"
#include "callers_log/numeric_value.h"

namespace callers_log {

// Reads up to `size` bytes of the callers log into `out` as base::readBytes
// does; 0 at the end. A read error is the input/output failure "CALLERS.LOG
// cannot be read: REASON", a file that shrank while it was read the
// input/output failure "CALLERS.LOG changed while it was read".
std::size_t readLogBytes(base::ByteSource& source, char* out, std::size_t size);

// Throws the invalid-argument failure for line `lineNumber` (from 1) being
// longer than kMaxLineLength.
[[noreturn]] void throwLineTooLong(std::int64_t lineNumber);

// Throws the failure for a field of line `lineNumber` whose number read with
// `status` (overflow or type mismatch).
[[noreturn]] void throwNumberFailure(NumberStatus status, std::int64_t lineNumber);

}  // namespace callers_log
