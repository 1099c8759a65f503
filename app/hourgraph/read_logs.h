#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/options.h"
#include "history/call_history.h"
#include "records/hour_tally.h"

namespace app {

// One log to read: the name it is opened by and shown as ("-" is standard
// input), the format its --format names or, for a folder's file, the one
// recognised from its first lines (nothing: recognise it when it is read).
struct PlannedLog {
  std::string name;
  std::optional<LogFormat> format;
  bool inFolder = false;  // a folder's file: opened without following a link, regular files only
};

// The logs a run reads, in order, and the files of its folders passed over.
struct LogPlan {
  std::vector<PlannedLog> logs;
  std::vector<std::string> passedOver;  // "NAME: why", the name shown as in messages
  bool folders = false;                 // a folder was among the operands
};

// What --verbose says of one log read.
struct LogReport {
  std::string name;  // as shown in messages
  std::optional<LogFormat> format;  // nothing for a log without a line of text
  unsigned variants = 0;                   // board_logs::ReadVariant bits
  bool compressed = false;                 // read through gzip
  std::int64_t future = 0;                 // records dated after the latest day a call may bear, skipped
};

// What reading hourgraph's logs gave: the tally, and what --verbose reports.
struct HourgraphReading {
  records::HourTally tally;
  std::array<std::int64_t, kFormatCount> logsOfFormat{};  // logs read, by LogFormat
  std::int64_t emptyLogs = 0;                  // logs without a line of text (no format, no calls)
  std::vector<LogReport> logs;                 // in the order read
  std::vector<std::string> passedOver;         // a folder's files that are no log, "NAME: why"
  bool folders = false;                        // a folder was among the operands
  // lines for standard error (with "hourgraph: ", without line feed)
  std::vector<std::string> warnings;
  long latestDay = 0;                          // the filter's latest day a call may bear
};

// A line for standard error, told as soon as it is known (with
// "hourgraph: ", without line feed).
using WarningSink = std::function<void(const std::string& line)>;

// The logs of `options` in the order they are read: each FILE operand (or
// "-") as it is, each folder operand as the regular files directly in it
// whose first lines are a log of a known format (that hold a line of the
// --format given for it, if any), in byte order of their names, every other
// file of it passed over. Names are resolved under the rule of
// base/resolve_path.h; a folder's files are recognised without following
// links or waiting on FIFOs or devices. A folder's file that cannot be
// opened or read (a damaged compressed file too), and one named like a board
// package's log that is passed over, is also told to `warn`, and the plan
// goes on. Failures: a folder that cannot be read or holds no log ("DIR: no
// log hourgraph can read").
LogPlan planHourgraphLogs(const HourgraphOptions& options, const WarningSink& warn = {});

// True when `name` (a path's last part) is named as a board package writes
// its logs: YYMMDD.log and MMDDYY.log, node<N>.log, YYYYMMDD.log,
// enigma-bbs.log, logon.jsonl, each also with a rotation's number and ".gz",
// and sysop.<node>.
bool looksLikeALogName(std::string_view name);

// The logs of `options` counted as one log, each in the format its --format
// names or recognised from its first lines, gzip-compressed ones through
// zlib: a callers log through the filters when any is given (else by the
// fast tally, or record by record when compressed), the logs of the board
// packages call by call, their period then running from the earliest to the
// latest date. A record dated after the filter's latestDay is no call: it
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
// count). Failures: a log operand that cannot be opened or read, a file
// operand that is no log hourgraph can read, a truncated or corrupt gzip
// stream there, and in a callers log a number out of range or of mismatched
// type, a line too long.
// `plan` is planHourgraphLogs(options).
HourgraphReading tallyHourgraphLogs(const HourgraphOptions& options, LogPlan plan, std::string& reading);

// The logs of `plan` read one after the other, record by record, each call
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
