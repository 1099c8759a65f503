#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/hourgraph_options.h"
#include "tally/hour_tally.h"

namespace app {

// What reading hourgraph's logs gave: the tally, and what --verbose reports.
struct HourgraphReading {
  tally::HourTally tally;
  std::array<std::int64_t, 7> logsOfFormat{};  // logs read, by tally::LogFormat
  std::int64_t emptyLogs = 0;                  // logs without a line of text (no format, no calls)
};

// The logs of `options` counted as one log, each in the format its --format
// names or recognised from its first lines: a callers log through the filters
// when any is given (else by the fast tally), the logs of the board packages
// call by call, their period then running from the earliest to the latest
// date. `reading` names the log being read while it is read, and is empty
// afterwards, so that the report of a failure can name it. Failures: a log
// that cannot be opened or read, a file that is no log hourgraph can read, and
// in a callers log a number out of range or of mismatched type, a line too long.
HourgraphReading tallyHourgraphLogs(const HourgraphOptions& options, std::string& reading);

// The --verbose line (with its line feed): the logs read by format, the calls
// counted and left out, the lines the board-log readers skipped.
std::string readingSummary(const HourgraphReading& reading);

}  // namespace app
