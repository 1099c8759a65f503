#include "app/hourgraph/parallel_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "base/failure.h"
#include "base/log_input.h"
#include "base/segments.h"

// The logs of formats that join sessions (ENiGMA½'s, Magicka's): a login
// there takes its connection from the session's connect line, which may stand
// in the file before, and the join holds a bounded number of open sessions
// and waiting logins. A worker reads such a log from no open session; that is
// what the one-thread reading gives whenever the logs before it left no
// session open (a board's daily logs mostly do), and then the sessions this
// one leaves open carry on. Else the calling thread reads the log again, with
// the sessions the logs before it left.

namespace app {

namespace {

// Opens log `index` into `slot` and counts it when it can be counted there.
void readOne(const std::vector<PlannedLog>& logs, const CountRequest& request, std::size_t index,
             std::optional<ReadLog>& slot) noexcept {
  slot.reset();  // the log before closed
  try {
    slot.emplace();
  } catch (...) {
    return;  // no memory: left empty, for the calling thread to try again
  }
  ReadLog& out = *slot;
  try {
    out.log = openPlannedLog(logs[index]);
    if (!out.log.format) return;
    const LogFormat format = *out.log.format;
    const LogFormatRow& row = formatRow(format);
    if (row.talliesWholeFile) return;
    base::LogInput& input = out.log.input;
    if (row.joinsSessions) {
      // Read again later only where the file can be gone back to, and a
      // compressed stream cannot: read at offsets from where it started.
      if (input.gzip) return;
      struct stat st {};
      const off_t at = ::lseek(input.file.fd, 0, SEEK_CUR);
      if (::fstat(input.file.fd, &st) != 0 || !S_ISREG(st.st_mode) || at < 0 ||
          static_cast<std::size_t>(at) < input.head.size())
        return;
      input.start = static_cast<std::uint64_t>(at) - input.head.size();
      input.positioned = true;
      input.head.clear();
    }
    CountRequest alone = request;
    alone.join = row.joinsSessions ? &out.joins : nullptr;
    try {
      row.count(format, input, alone, out.part);
    } catch (const base::Failure&) {
      // The calls before it are kept, for a run that goes on past a damaged log.
      out.failure = std::current_exception();
    }
    if (row.joinsSessions) {
      board_logs::dropStaleOrder(out.joins);
    } else {
      base::closeLog(input.file);
    }
    out.counted = true;
  } catch (...) {
    out.failure = std::current_exception();
  }
}

}  // namespace

bool readsAlone(LogFormat format) { return !formatRow(format).joinsSessions; }

bool acceptCounted(ReadLog& log, ReadState& state) {
  if (!log.counted || !log.log.format) return false;
  if (readsAlone(*log.log.format)) return true;
  board_logs::SessionJoin& join = joinOf(state, *log.log.format);
  if (board_logs::holdsNoSession(join)) {
    board_logs::adoptSessions(join, log.joins);
    return true;
  }
  log.counted = false;
  log.part = LogPart{};
  return false;
}

void readLogsInOrder(const std::vector<PlannedLog>& logs, const CountRequest& request,
                     const std::function<void(std::size_t index, ReadLog& log)>& take) {
  // Hands on log `index` from `slot`, then closes it.
  const auto takeOne = [&](std::size_t index, std::optional<ReadLog>& slot) {
    if (!slot) readOne(logs, request, index, slot);
    if (!slot) throw std::bad_alloc();
    take(index, *slot);
    slot.reset();
  };
  const int cpus = logs.size() > 1 ? base::usableCpus() : 1;
  if (cpus > 1) {
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(cpus), logs.size()));
    std::vector<std::optional<ReadLog>> slots(static_cast<std::size_t>(workers) + 2);
    base::SegmentJobs jobs;
    jobs.segments = logs.size();
    jobs.workers = workers;
    jobs.slots = slots.size();
    jobs.scan = [&](int, std::size_t index, std::size_t slot) { readOne(logs, request, index, slots[slot]); };
    jobs.take = [&](std::size_t index, std::size_t slot) {
      takeOne(index, slots[slot]);
      return true;
    };
    if (base::runSegments(jobs)) return;
  }
  std::optional<ReadLog> log;
  for (std::size_t index = 0; index < logs.size(); ++index) {
    readOne(logs, request, index, log);
    takeOne(index, log);
  }
}

}  // namespace app
