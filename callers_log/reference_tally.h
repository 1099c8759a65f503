#pragma once

#include <cstddef>
#include <string_view>

#include "base/tally_progress.h"
#include "records/call_tally.h"

namespace callers_log {

// The tally of `bytes` by a plain, byte-by-byte reading of the log rules,
// reading `readSize` bytes at a time: the yardstick the fast tally is tested
// against. Same results, the same calls told to `progress` one by one (a
// call continues the last when its date field is the same), same failures.
records::CallTally referenceTallyBytes(std::string_view bytes, std::size_t readSize, base::TallyProgress& progress);

}  // namespace callers_log
