#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tally/filtered_tally.h"
#include "tally/log_file.h"
#include "tally/log_format.h"
#include "tally/log_readers.h"
#include "tally/record_filter.h"

namespace app {

// A log opened and, unless its --format names it, recognised: its format
// (nothing for a file without a line of text), the bytes already taken from
// it, which come before the rest of the file, and its name in messages.
struct OpenedLog {
  tally::LogFile file;
  std::optional<tally::LogFormat> format;
  std::string head;
  std::string shown;
};

// What the workers made of one log.
struct ReadLog {
  OpenedLog log;
  bool counted = false;        // its calls are in `part` and `stats`; else the caller reads `log`
  tally::FilteredPart part;    // its calls through the filter, as countFiltered counts them
  tally::ReadStats stats;
  std::exception_ptr failure;  // what opening or reading it raised
};

// Opens a log given by its name and --format.
using LogOpener = std::function<OpenedLog(const std::string& name, const std::optional<tally::LogFormat>& format)>;

// Whether a board log of `format` can be counted without the logs before it:
// every board format but ENiGMA½'s and Magicka's, whose sessions join across
// files.
bool readsAlone(tally::LogFormat format);

// Opens the logs `names` (with their --format in `formats`) by `open` on
// worker threads, as many as the process may use CPUs, each worker counting
// the board logs that read alone into a part of their own through `filter`;
// hands every log to `take` on the calling thread in the order of `names`,
// so that the result never depends on timing. Opening and reading failures
// reach `take` in `failure`. On one CPU, or when no thread starts, all of it
// runs on the calling thread.
void readLogsInOrder(const std::vector<std::string>& names, const std::vector<std::optional<tally::LogFormat>>& formats,
                     const LogOpener& open, const tally::RecordFilter& filter, const tally::ReadOptions& options,
                     const std::function<void(std::size_t index, ReadLog& log)>& take);

}  // namespace app
