#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/read_logs.h"
#include "base/gzip_input.h"
#include "board_logs/log_readers.h"
#include "callers_log/log_file.h"
#include "records/call_date.h"
#include "records/filtered_tally.h"
#include "records/record_filter.h"

namespace app {

// A log opened and, unless its format is known, recognised: its format
// (nothing for a file without a line of text), the plain bytes already taken
// from it, which come before the rest of the file, the reader of its gzip
// stream when it is compressed, and its name in messages.
struct OpenedLog {
  callers_log::LogFile file;
  std::optional<LogFormat> format;
  std::string head;
  std::unique_ptr<base::GzipReader> gzip;
  std::string shown;
};

// The earliest and latest readable dates of the calls of one source.
struct DateSpan {
  std::optional<records::CallDate> earliest;
  std::optional<records::CallDate> latest;
};

// Widens `span` to take in `date` when it is a valid date.
void takeDate(DateSpan& span, const records::CallDate& date);

// Whether the calls of a log of `format` go into a DateSpan: its row is one
// of Synchronet's two sources (its daily logs and its logon list, whose
// overlap is warned of).
bool spansDates(LogFormat format);

// What the workers made of one log.
struct ReadLog {
  OpenedLog log;
  bool counted = false;        // its calls are in `part` and `stats`; else the caller reads `log`
  records::FilteredPart part;    // its calls through the filter, as countFiltered counts them
  board_logs::ReadStats stats;     // its found calls, lines and wordings as well
  DateSpan span;               // the dates of its calls, when spansDates
  ReadState joins;             // a format that joins sessions: those still open at the end, read from none
  long long start = -1;        // a format that joins sessions: where the log starts in `log.file`, to read it again
  std::exception_ptr failure;  // what opening or reading it raised (with `counted`: the calls before it)
};

// Opens a planned log.
using LogOpener = std::function<OpenedLog(const PlannedLog& log)>;

// Whether a board log of `format` can be counted without the logs before it:
// every board format but those whose rows join sessions across files
// (ENiGMA½'s and Magicka's).
bool readsAlone(LogFormat format);

// Whether the counts a worker made of `log` hold after the logs before it,
// whose sessions `state` holds: always for a format that reads alone; for
// one that joins sessions (read by the worker from no open session) when
// `state` holds none of that format, and `state` then takes the sessions
// the log left open. When not, the log is set to be read again from its
// start, on the calling thread.
bool acceptCounted(ReadLog& log, ReadState& state);

// Opens the logs `logs` by `open` on
// worker threads, as many as the process may use CPUs, each worker counting
// the board logs that read alone into a part of their own through `filter`;
// reads the logs of formats that join sessions from no open session (acceptCounted says
// whether that holds, and not when compressed); hands every log to `take` on the calling thread in the order of `logs`,
// so that the result never depends on timing. Opening and reading failures
// reach `take` in `failure`. On one CPU, or when no thread starts, all of it
// runs on the calling thread.
void readLogsInOrder(const std::vector<PlannedLog>& logs, const LogOpener& open, const records::RecordFilter& filter, const board_logs::ReadOptions& options,
                     const std::function<void(std::size_t index, ReadLog& log)>& take);

}  // namespace app
