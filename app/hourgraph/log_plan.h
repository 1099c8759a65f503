#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/options.h"
#include "base/failure.h"
#include "base/log_input.h"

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

// A planned log opened and, unless its format is known, recognised: its
// input (the plain bytes already taken from it come before the rest of the
// file; the reader of its gzip stream when it is compressed; its name in
// messages) and its format (nothing for a file without a line of text).
struct OpenedLog {
  base::LogInput input;
  std::optional<LogFormat> format;
};

// Opens `planned` (a folder's file again from its folder without following
// a link, a regular file only; any other name as base::openLogOperand opens
// it) and, without a known format, recognises it from its first lines
// (formatOfFile); gzip by its first bytes. A row whose counter tallies the
// whole file gets a plain one from where it started, a pipe of it untouched.
// Failures: those of the opening, of the head's reading (the gzip reader's
// too) and of recognition.
OpenedLog openPlannedLog(const PlannedLog& planned);

// True for a failure that says a file cannot be read on: a read error, a
// gzip stream truncated or damaged (the gzip reader's failures), as opposed
// to what a log holds, and to a log that shrank while it was read (which
// fails the run, in a folder too).
bool cannotReadOn(const base::Failure& failure);

}  // namespace app
