#pragma once

// The properties the fuzz targets check, one function per target. They are
// plain functions so that the test suite can replay saved inputs (the seed
// corpus and the regression inputs) through exactly the same checks.

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The callers log's record reader and tally on arbitrary log bytes, against an independent
// model of the log format and the tally's invariants (48 slots, even peak,
// dates of at most 8 bytes without control bytes, known failures only).
// Returns "" when every property holds, else what was violated.
std::string checkTally(std::string_view bytes);

// hourgraph's record-by-record reading of arbitrary log bytes against the
// fast tally: the same counts, dates and failure (with its line), records
// whose fields stay in range, and the bytes cut at a line end into two logs
// counting as the whole. Returns "" when every property holds, else what was
// violated.
std::string checkRecords(std::string_view bytes);

// The numeric value of an arbitrary text: status ok, overflow or type
// mismatch only, finite values, and agreement with a simple model for plain
// digit strings. Returns "" when every property holds, else what was violated.
std::string checkNumericValue(std::string_view text);

// The command-line reader on arbitrary bytes: the tail, the command line and
// the options against a model and the options' invariants. Returns "" when
// every property holds, else what was violated.
std::string checkOptions(std::string_view bytes);

// The layout and the bulletin writers on a tally and options decoded from
// `bytes`, writing into `directory` (which must exist and be empty): the
// bulletins' exact bytes, line lengths, control bytes and the absence of
// temporary files. Returns "" when every property holds, else what was violated.
std::string checkGraph(std::string_view bytes, const std::string& directory);

// The week bulletin on weekday counts, dates and a board name decoded from
// `bytes`: its grid against a model of the shade steps, the legend's ranges,
// line lengths and control bytes, and the colour copy showing the plain
// copy's characters in the colours of their marks. Returns "" when every
// property holds, else what was violated.
std::string checkWeek(std::string_view bytes);

// The log readers on arbitrary bytes: the first byte picks the format and
// where the rest is cut into two files read in one run (the UTC flag too),
// the rest is the log; every call handed on has a valid clock time and date,
// a name without control bytes, and the counts agree (calls handed on equal
// ReadStats::calls; skipped lines at most the lines), and hourgraph's tally
// of the calls agrees with them (slots and connections sum to the calls, the
// period runs forward, the graph with its connection lines has 20 lines of 79
// characters and a heading that counts every call). Returns "" when every
// property holds, else what was violated. Each line of the log holds
// checkJsonLine too.
std::string checkLogReaders(std::string_view bytes);

// One line read for the fields the JSON readers ask of it (Synchronet's
// logon, ENiGMA's record) through simdjson's DOM and On-Demand parsers on
// each of simdjson's kernels that runs here, made its active implementation
// in turn: each reading takes the line when the DOM on the chosen kernel
// does, and the same values of the same kinds. Returns "" when every
// property holds, else what was violated.
std::string checkJsonLine(std::string_view line);

// The names of the kernels checkJsonLine has read on so far, as simdjson's
// active implementation named itself meanwhile, the chosen one first.
std::vector<std::string> jsonLineKernels();

// The terminal renderer on two screens and a terminal size decoded from
// `bytes`, its output played on a small terminal emulator: only the known
// escape sequences, glyphs as UTF-8 without control characters, nothing drawn
// outside the terminal or the 80 x 25 area, and afterwards the terminal shows
// exactly the target screen with its colours and cursor. Returns "" when
// every property holds, else what was violated.
std::string checkRender(std::string_view bytes);

// A directory of the fuzz target's own process for checkGraph, in memory
// when /dev/shm exists, made at the first call and removed at exit (fuzz
// targets only: fuzz/work_directory.cc is not part of the test suite).
const std::string& workDirectory();

}  // namespace fuzz
