#pragma once

#include <string_view>

#include "callers_log/tally_progress.h"
#include "records/call_tally.h"

namespace callers_log {

// The tally of `bytes` by a deliberately plain model of the log written from
// doc/callers_log.md alone (the whole log in memory, walked byte by byte),
// sharing nothing with the product's readers but numericValue: the yardstick
// the fast tally is tested against. Same results, the same calls told to
// `progress` one by one (a call continues the last when its date field is the
// same), same failures.
records::CallTally referenceTallyBytes(std::string_view bytes, TallyProgress& progress);

}  // namespace callers_log
