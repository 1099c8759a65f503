#include "tally/tally.h"
// STUB: to be implemented.
namespace tally {
CallTally tallyLog(LogFile&, console::Console&) { return {}; }
CallTally tallyBytes(std::string_view, console::Console&) { return {}; }
}  // namespace tally
