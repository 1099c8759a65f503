#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "app/hourgraph/log_counters.h"
#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/log_plan.h"
#include "board_logs/session_join.h"

namespace app {

// What the workers made of one log.
struct ReadLog {
  FolderFileLook look;  // a folder's file still to be looked at: what that gave (its log moved to `log`)
  bool opened = false;  // `log` was opened (else passed over, failed, or left unopened)
  OpenedLog log;
  bool counted = false;  // its calls are in `part`; else the caller counts `log`
  LogPart part;          // what its row's counter gave
  // A format that joins sessions: those still open at the end, read from
  // none (made only for such a log: an empty join holds memory already).
  std::optional<board_logs::SessionJoin> joins;
  std::exception_ptr failure;  // what opening or reading it raised (with `counted`: the calls before it)
};

// Whether a board log of `format` can be counted without the logs before it:
// every board format but those whose rows join sessions across files
// (ENiGMA½'s and Magicka's).
bool readsAlone(LogFormat format);

// Whether the counts a worker made of `log` hold after the logs before it,
// whose sessions `state` holds: always for a format that reads alone; for
// one that joins sessions (read by the worker from no open session) when
// `state` holds none of that format (board_logs::holdsNoSession), and
// `state` then takes the sessions the log left open
// (board_logs::adoptSessions). When not, `log`'s part is emptied, for the
// caller to count its input again, which reads from where the log started.
bool acceptCounted(ReadLog& log, ReadState& state);

// Opens the logs `logs` (openPlannedLog; a folder's file not yet
// recognised by lookAtFolderFile, its head then the start of its reading)
// on worker threads, one for each CPU the process may use but one, and on
// the calling thread while the log it takes next is not read yet, each
// counting a log by its row's counter as `request` asks (without `join`)
// into a part of its own: a format that reads alone whatever the logs before
// it, one that joins sessions from no open session (acceptCounted says
// whether that holds; a plain regular file only, which is read from its head
// or at offsets so that it can be read again), but not one whose counter
// tallies the whole
// file itself; hands every log to `take` on the calling thread in the order
// of `logs`, so that the result never depends on timing. Opening and reading
// failures reach `take` in `failure`. Once `lookOnly` is set, a log not yet
// begun is only looked at: a folder's file recognised and closed, any other
// left unopened (`opened` false). On one CPU, or when no thread starts, all
// of it runs on the calling thread.
void readLogsInOrder(const std::vector<PlannedLog>& logs, const CountRequest& request,
                     const std::function<void(std::size_t index, ReadLog& log)>& take,
                     const std::atomic<bool>* lookOnly = nullptr);

}  // namespace app
