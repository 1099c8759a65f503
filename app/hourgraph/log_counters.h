#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/byte_source.h"
#include "base/log_input.h"
#include "board_logs/log_readers.h"
#include "board_logs/session_join.h"
#include "records/call_date.h"
#include "records/filtered_tally.h"
#include "records/record_filter.h"

namespace app {

// A format: the index of its row in kLogFormats (log_formats.h).
enum class LogFormat : std::size_t;

// The earliest and latest readable dates of the calls of one source.
struct DateSpan {
  std::optional<records::CallDate> earliest;
  std::optional<records::CallDate> latest;
  long earliestDay = 0;  // their day numbers, when they are there
  long latestDay = 0;
};

// Widens `span` to take in `date` when it is a valid date.
void takeDate(DateSpan& span, const records::CallDate& date);

// What a counter is asked to count a log by: the filter, how the readers
// take times, and the sessions the logs before it left open (a format that
// joins sessions; else none).
struct CountRequest {
  records::RecordFilter filter;
  board_logs::ReadOptions options;
  board_logs::SessionJoin* join = nullptr;
};

// What counting one log gave: its records through the filter (the calls
// before a failure too), what its reader met (calls found, lines read,
// wordings), the dates of its calls when its row keeps them, and, for a
// reading that goes on later, where it stopped.
struct LogPart {
  records::FilteredTally counted;  // its own: places and --days from its start
  board_logs::ReadStats stats;
  DateSpan span;
  std::optional<std::uint64_t> stoppedAt;  // the end of its last complete line, with LogInput::end
};

// A row's counter: counts the log `input` of `format` as `request` asks into
// `part`, which holds what was counted before a failure when one is thrown.
using LogCounter = void (*)(LogFormat format, base::LogInput& input, const CountRequest& request, LogPart& part);

// A row's call reader: hands every call of `input` (named `fileName`) of
// `format` to `sink`, counting into `stats` the calls found and lines read,
// `join` the sessions across files for a format that joins them.
using CallReader = void (*)(LogFormat format, const base::ByteSource& input, std::string_view fileName,
                            const board_logs::ReadOptions& options, board_logs::SessionJoin* join,
                            const board_logs::CallSink& sink, board_logs::ReadStats& stats);

// The callers log's call reader: its records one by one
// (callers_log/callers_log_reader.h), `stats.found` the records, `lines`
// the lines read; its failures as the reader's.
void readCallersLogCalls(LogFormat format, const base::ByteSource& input, std::string_view fileName,
                         const board_logs::ReadOptions& options, board_logs::SessionJoin* join,
                         const board_logs::CallSink& sink, board_logs::ReadStats& stats);

// A board log's call reader: its row's board_logs reader over `input`.
void readBoardLogCalls(LogFormat format, const base::ByteSource& input, std::string_view fileName,
                       const board_logs::ReadOptions& options, board_logs::SessionJoin* join,
                       const board_logs::CallSink& sink, board_logs::ReadStats& stats);

// The counter of a log read call by call: its row's call reader over the
// input, each call through the filter into `part` (and its date into the
// span when the row keeps one).
void countCalls(LogFormat format, base::LogInput& input, const CountRequest& request, LogPart& part);

// The callers log's counter: by its fast tally
// (callers_log/fast_filtered_tally.h) when the plain file is still to be
// read from where its reading starts, `found` its records and, when it has
// none, `lines` its lines (read again for the warning); else (a compressed
// log, or one whose first bytes were taken from a pipe) call by call as
// countCalls counts.
void countCallersLog(LogFormat format, base::LogInput& input, const CountRequest& request, LogPart& part);

}  // namespace app
