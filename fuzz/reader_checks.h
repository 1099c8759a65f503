#pragma once

// The properties of the board-log readers, for their fuzz target and for the
// test suite, which runs the same checks on its own inputs.

#include <string>
#include <string_view>

namespace fuzz {

// The log readers on arbitrary bytes: the first byte picks the format and
// where the rest is cut into two files read in one run (the UTC flag too),
// the rest is the log; every call handed on has a valid clock time and date,
// a name without control bytes, and the counts agree (calls handed on equal
// ReadStats::calls; skipped lines at most the lines), and hourgraph's tally
// of the calls agrees with them (slots and connections sum to the calls, the
// period runs forward, the graph with its connection lines has 20 lines of 79
// characters and a heading that counts every call). Returns "" when every
// property holds, else what was violated.
std::string checkLogReaders(std::string_view bytes);

}  // namespace fuzz
