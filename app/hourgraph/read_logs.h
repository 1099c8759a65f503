#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/log_plan.h"
#include "app/hourgraph/options.h"
#include "history/call_history.h"
#include "records/hour_tally.h"

namespace app {

// What --verbose says of one log read.
struct LogReport {
  std::string name;                 // as shown in messages
  std::optional<LogFormat> format;  // nothing for a log without a line of text
  unsigned variants = 0;            // board_logs::ReadVariant bits
  bool compressed = false;          // read through gzip
  std::int64_t future = 0;          // records dated after the latest day a call may bear, skipped
};

// What is checked of the logs, once every one is known and before any
// failure of their reading: `logs` all of them, in order.
using LogChecks = std::function<void(const std::vector<LogIdentity>& logs)>;

// What reading hourgraph's logs gave: the tally, and what --verbose reports.
struct HourgraphReading {
  records::HourTally tally;
  std::array<std::int64_t, kFormatCount> logsOfFormat{};  // logs read, by LogFormat
  std::int64_t emptyLogs = 0;                             // logs without a line of text (no format, no calls)
  std::vector<LogReport> logs;                            // in the order read
  std::vector<std::string> passedOver;                    // a folder's files that are no log, "NAME: why"
  bool folders = false;                                   // a folder was among the operands
  // lines for standard error (with "hourgraph: ", without line feed)
  std::vector<std::string> warnings;
  long latestDay = 0;  // the filter's latest day a call may bear
};

// The logs of `options` counted as one log, each in the format its --format
// names or recognised from its first lines, gzip-compressed ones through
// zlib, each by its row's counter into a part of its own (readLogsInOrder),
// the parts added in the order of the logs: a callers log by the fast tally
// through the filters when the whole plain file is read, else record by
// record, the logs of the board packages call by call, their period then
// running from the earliest to the latest date. A record dated after the filter's latestDay is no call: it
// counts among the skipped lines (in the tally's `future` as well) and in
// the report of its log, and --days counts back from the newest date not
// after it. `reading` names the log being read while it is read, and is
// empty afterwards, so that the report of a failure can name it. A regular
// file met again among the logs (the same device and inode, as opened:
// another name, a link, a folder's file named too, standard input) is read
// only where it comes first, with a warning "NAME is the same file as FIRST:
// read once" ("NAME is named twice: read once"). A folder's log that cannot
// be opened or read on (a truncated or corrupt gzip stream, a read error) is
// named in `warnings` and the reading goes on (the calls read from it before
// count). A folder's file not yet looked at is recognised where it is read,
// its first bytes read once, and the plan completed in order as they come
// (completeLog: the files passed over told at once). `checks` (the outputs
// checked against the logs) is given every log's identity once the plan is
// complete and before a failure of the reading is thrown, so that the
// failures come in the order planning, checks, reading; before any log is
// opened when no folder's file is left to look at. Failures: the
// plan's, a log operand that cannot be opened or read, a file operand that
// is no log hourgraph can read, a truncated or corrupt gzip stream there,
// and in a callers log a number out of range or of mismatched type, a line
// too long.
// `plan` is planHourgraphLogs(options).
HourgraphReading tallyHourgraphLogs(const HourgraphOptions& options, LogPlan plan, std::string& reading,
                                    const LogChecks& checks = {});

// The logs of `plan` (its folders' files recognised first,
// recogniseFolderLogs, unless they are) read one after the other, record by record, each call
// counted into the run's calls of `history` (history::countCall) with its
// format's name: recognised, joined across files and reported as
// tallyHourgraphLogs does (the reading's `tally` left empty but for the
// lines skipped), except that a plain regular file is read only up to its
// last line end, so that a line still being written is left for the run
// after it is finished, and from where an earlier run stopped when it only
// grew since (history::beginSource; read again whole when endSource says
// so). `reading` as for tallyHourgraphLogs; failures as its.
HourgraphReading readHourgraphCalls(const HourgraphOptions& options, LogPlan plan, std::string& reading,
                                    history::CallHistory& history);

// What --verbose writes (lines with their line feeds): the summary (logs
// read by format, calls counted and left out, lines skipped, files passed
// over), then the format and version each log was read as with the records
// it skipped as dated after the latest day, and each file passed over.
std::string readingSummary(const HourgraphReading& reading);

}  // namespace app
