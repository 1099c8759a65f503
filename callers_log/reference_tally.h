#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "records/call_tally.h"

namespace callers_log {

// The tally of `bytes` by a plain, byte-by-byte reading of the log rules,
// reading `readSize` bytes at a time: the yardstick the fast tally is tested
// against. Same results, same console operations, same failures.
records::CallTally referenceTallyBytes(std::string_view bytes, std::size_t readSize, console::Console& console);

}  // namespace callers_log
