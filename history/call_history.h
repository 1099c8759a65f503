#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/replace_file.h"
#include "history/name_hash.h"
#include "records/call_record.h"
#include "records/hour_tally.h"
#include "records/record_filter.h"

namespace history {

// The schema version this build writes and the newest it reads (the file's
// PRAGMA user_version), and the PRAGMA application_id that marks a history.
inline constexpr int kSchemaVersion = 1;
inline constexpr std::int32_t kApplicationId = 0x48726867;  // "Hrhg"

// An open history inside the run's one transaction: the calls of the logs
// read now are gathered apart (the run's counts, per call key the number of
// calls this reading met by connection), then merged into the stored counts
// by keeping the reading of the larger count per call key, so that reading
// calls again never adds them twice (doc/history.md).
// Destroyed before commitHistory, the transaction is rolled back and the
// file stays as it was.
struct CallHistory {
  sqlite3* db = nullptr;
  std::string shown;                                             // the name in messages, quoted
  HashKey nameKey{};                                             // the key of this history's name hashes
  std::map<std::string, std::int64_t, std::less<>> formatCodes;  // the formats table
  sqlite3_stmt* addCall = nullptr;                               // the upsert into the run's counts
  sqlite3_stmt* addSourceCall = nullptr;                         // the upsert into the calls of the file being read
  bool inSource = false;                                         // a file begun by beginSource is being read
  bool sourceInOrder = true;                                     // its calls so far came day after day (and had dates)
  std::int64_t sourceCalls = 0;                                  // its calls so far
  std::int64_t sourceLastDay = 0;  // the latest stored day of its calls (or of the reading it goes on from)
  std::uint64_t sourceFrom = 0;    // where its reading began
  std::vector<std::pair<std::int64_t, std::int64_t>> sourcesRead;  // device and inode of each plain file read
  int lockTimeoutSeconds = 0;                                      // the longest wait for another run, for the message
  CallHistory() = default;
  CallHistory(const CallHistory&) = delete;
  CallHistory& operator=(const CallHistory&) = delete;
  ~CallHistory();
};

// Opens the history that `file` resolved to (base::resolveReplaceFile: its
// links followed by the outputs' rules; `name` as the user gave it), creating
// it with mode 0600 when it is not there, checks that it is a history of a
// schema this build reads, and begins the run's transaction, waiting at
// most `lockTimeoutSeconds` for another run's. Failures, each leaving the
// file as it was: a folder others can write, a history that is not the
// running user's or that others can open, a file that is no history (another
// program's database, not a database, damaged), one of a newer schema, the
// wait running out, a system error.
void openHistory(CallHistory& history, const base::ReplaceFile& file, const std::string& name, int lockTimeoutSeconds);

// Adds one call that a log of format `format` (its name in hourgraph's
// table of formats) records as `record` to the run's counts, under its call
// key (day, 0 without a readable date and the date text's hash then; minute
// of the day; second, -1 where the log has none; format; speed; the hash of
// its folded name) and its connection.
void countCall(CallHistory& history, std::string_view format, const records::CallRecord& record);

// A plain regular file read from its start, whose whole lines end at `end`.
struct SourceFile {
  int fd = -1;
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::uint64_t end = 0;
};

// Begins the reading of `file`, its calls gathered apart until endSource,
// and gives where to read it from: when `goOn` and an earlier run read this
// file (device and inode) up to a length it still has, with the same first
// and last 4 KiB before it, and found its calls day after day, from that
// length on; else from 0.
std::uint64_t beginSource(CallHistory& history, const SourceFile& file, bool goOn);

// Ends the reading of `file`: false, its calls dropped, when it went on from
// an earlier run's end and met a call of a day before that run's last day
// (or without a date), so that it must be read again from its start; else
// its calls (with those of the last day the earlier runs read, when it went
// on) join the run's, and, when they came day after day, where it ended and
// the calls of its last day are kept for the next run.
bool endSource(CallHistory& history, const SourceFile& file);

// Ends the reading of `file` that failed part way: the calls read before
// join the run's, and no place is kept for it (the next run reads it whole).
void dropSource(CallHistory& history, const SourceFile& file);

// Merges the run's counts into the history: per call key the counts of the
// reading with the larger total stay (at a tie, the one with fewer calls of
// connection `other`, then a fixed order), and the counts per day of every
// kept set of excluded names are made again for the days that changed; when
// the run read a plain file, the places kept of files it did not read go.
void mergeRun(CallHistory& history);

// The tally of every call of the history through `filter` (a name left out
// by its hash), its period from the earliest to the latest date, `boardLogs`
// set when any call is of a board package's log: drawn from the counts per
// day kept for the set of excluded names, which are first made from every
// call when that set is new (the oldest of more than four sets dropped).
records::HourTally drawHistory(CallHistory& history, const records::RecordFilter& filter);

// Commits the run's transaction (synced to disk), and closes the history.
void commitHistory(CallHistory& history);

// The hash under which `history` stores the folded name `folded`.
std::int64_t nameHashOf(const CallHistory& history, std::string_view folded);

}  // namespace history
