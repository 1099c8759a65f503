#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/options.h"
#include "base/failure.h"
#include "base/log_input.h"
#include "base/replace_file.h"

namespace app {

// A folder among the operands: its name as given, and its descriptor, opened
// once under the link rule and kept for the opens of its files.
struct PlannedFolder {
  std::string name;
  base::LogFile descriptor;
};

// One log to read: the name it is opened by and shown as ("-" is standard
// input), the format its --format names or, for a folder's file, the one
// its folder's --format names until it is recognised from its first lines
// (nothing: recognise it when it is read).
struct PlannedLog {
  std::string name;
  std::optional<LogFormat> format;
  bool inFolder = false;  // a folder's file: opened without following a link, regular files only
  // A folder's file: its folder, its name there, whether it is the folder's
  // last, and whether it was already found a log (format then its format).
  std::shared_ptr<const PlannedFolder> folder;
  std::string entry;
  bool lastOfFolder = false;
  bool recognised = false;
  // Any other name but a descriptor's: the name resolved once.
  std::shared_ptr<const base::ResolvedLog> where;
  // The file it names, for the checks of the outputs: a file operand's as
  // resolved, a folder's file's as opened when recognised.
  std::optional<base::FileId> id;
};

// A line for standard error, told as soon as it is known (with
// "hourgraph: ", without line feed).
using WarningSink = std::function<void(const std::string& line)>;

// The logs a run reads, in order, and the files of its folders passed over.
struct LogPlan {
  std::vector<PlannedLog> logs;
  std::vector<std::string> passedOver;  // "NAME: why", the name shown as in messages, once looked at
  bool folders = false;                 // a folder was among the operands
  WarningSink warn;                     // where the files passed over are told
  // A failure of the planning that came after a folder's files still to be
  // looked at: it fails the run once they are (completeLog).
  std::exception_ptr failure;
};

// The logs of `options` in the order they are read: each FILE operand (or
// "-") as it is, resolved once under the rule of base/resolve_path.h, each
// folder operand, listed from its descriptor, as the entries directly in it
// in byte order of their names, for completeLog to keep the regular files
// whose first lines are a log of a known format (that hold a line of the
// --format given for it, if any) and pass over the others. A folder's
// entries are opened, looked at and recognised when they are read
// (lookAtFolderFile), without following links or waiting on FIFOs or
// devices. A file passed over that cannot be opened or read (a damaged
// compressed file too), and one named like a board package's log, is told
// to `warn`, and the plan goes on. Failures: a name that cannot be
// resolved, a folder that cannot be read or holds no entry ("DIR: no log
// hourgraph can read"), thrown at once unless a folder's files come before
// it (LogPlan::failure).
LogPlan planHourgraphLogs(const HourgraphOptions& options, const WarningSink& warn = {});

// True when `name` (a path's last part) is named as a board package writes
// its logs: YYMMDD.log and MMDDYY.log, node<N>.log, YYYYMMDD.log,
// enigma-bbs.log, logon.jsonl, each also with a rotation's number and ".gz",
// and sysop.<node>.
bool looksLikeALogName(std::string_view name);

// The memory a reading thread keeps from log to log, so that reading one
// allocates none: the last head's bytes, the last log's name.
struct LogMemory {
  std::string head;
  std::string shown;
};

// A planned log opened and, unless its format is known, recognised: its
// input (the plain bytes already taken from it come before the rest of the
// file; the reader of its gzip stream when it is compressed; its name in
// messages), its format (nothing for a file without a line of text) and the
// identity of the file opened (its fstat).
struct OpenedLog {
  base::LogInput input;
  std::optional<LogFormat> format;
  std::optional<base::FileId> id;
  bool regular = false;    // a regular file
  std::uint64_t size = 0;  // a regular file's size when opened
};

// Opens `planned` (a folder's file, already recognised, from its folder's
// descriptor without following a link, a regular file only; a named file
// from where it was resolved; a descriptor's name as base::openLogOperand
// opens it) and, without a known format, recognises it from its first
// lines (formatOfFile); gzip by its first bytes. A row whose counter
// tallies the whole file gets a plain one from where it started, a pipe of
// it untouched. Given `memory`, a small plain regular file opened by its
// name is read whole for recognition into its head (headIsAll: a one-shot
// reading), head and name in that memory. Failures: those of the opening,
// of the head's reading (the gzip reader's too) and of recognition.
OpenedLog openPlannedLog(const PlannedLog& planned, LogMemory* memory = nullptr);

// What looking at a folder's file gave: the log opened and recognised (its
// first bytes its head, read on from there), or why it is passed over.
struct FolderFileLook {
  std::optional<OpenedLog> log;
  std::string passedOver;      // "NAME: why" when passed over
  std::string warning;         // the line for standard error, when that is told too
  std::exception_ptr failure;  // what fails the run (a file that shrank while its head was read)
};

// A log file of at most this size (what recognition may read of any file)
// is read whole at once for a one-shot reading, its head all its bytes.
inline constexpr std::uint64_t kWholeFileLimit = kRecognitionLimit;

// Opens the folder's file `planned` from its folder's descriptor without
// following a link or waiting, and, a regular file, reads its first lines
// and recognises them, as planHourgraphLogs says; a plain one of at most
// kWholeFileLimit bytes read whole for that into its head (headIsAll), in
// the memory of `memory` (moved there, its contents dropped), the log's name
// too. Safe on any thread.
FolderFileLook lookAtFolderFile(const PlannedLog& planned, LogMemory& memory);

// How far the plan's folders were completed, in the order of the logs.
struct PlanCompletion {
  std::size_t logsOfFolder = 0;         // logs found in the folder being completed
  std::vector<std::string> passedOver;  // as LogPlan::passedOver
};

// Takes the look at plan.logs[index] (for a folder's file not yet
// recognised; nothing for any other log), the logs taken in order: true for
// a log to read (a look without `passedOver`); a file passed over is told to
// plan.warn and kept in `done`. Throws the look's failure,
// and after a folder's last file one that found no log in it ("DIR: no log
// hourgraph can read").
bool completeLog(const LogPlan& plan, std::size_t index, const FolderFileLook* look, PlanCompletion& done);

// Looks at every folder's file of `plan` on this thread, in order, as
// reading would (lookAtFolderFile, completeLog), keeping only the logs, with
// their formats and identities, and the files passed over; then throws
// plan.failure if any.
void recogniseFolderLogs(LogPlan& plan);

// A log as the outputs' checks see it: its name ("-" is standard input; a
// view of the plan's, which outlives it) and the file it is, when known.
struct LogIdentity {
  std::string_view name;
  std::optional<base::FileId> id;
};

// True for a failure that says a file cannot be read on: a read error, a
// gzip stream truncated or damaged (the gzip reader's failures), as opposed
// to what a log holds, and to a log that shrank while it was read (which
// fails the run, in a folder too).
bool cannotReadOn(const base::Failure& failure);

}  // namespace app
