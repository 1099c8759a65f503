#include "app/hourgraph/parallel_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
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

// The logs the workers hold read at most at a time, for their memory (a
// small file's bytes all in its head).
constexpr std::size_t kLogsInFlight = 16;

// Opens log `index` into `slot` and counts it when it can be counted there.
void readOne(const std::vector<PlannedLog>& logs, const CountRequest& request, const std::atomic<bool>* lookOnly,
             std::size_t index, std::optional<ReadLog>& slot, LogMemory& memory) noexcept {
  slot.reset();  // the log before closed
  try {
    slot.emplace();
  } catch (...) {
    return;  // no memory: left empty, for the calling thread to try again
  }
  ReadLog& out = *slot;
  const PlannedLog& planned = logs[index];
  const auto looking = [lookOnly] { return lookOnly != nullptr && lookOnly->load(std::memory_order_relaxed); };
  try {
    if (planned.inFolder && !planned.recognised) {
      out.look = lookAtFolderFile(planned, memory);
      if (!out.look.log) return;
      out.log = std::move(*out.look.log);
      out.look.log.reset();
      out.opened = true;
      if (looking()) {
        base::closeLog(out.log.input.file);
        return;
      }
    } else {
      if (looking()) return;
      out.log = openPlannedLog(planned, &memory);
      out.opened = true;
    }
    if (!out.log.format) return;
    const LogFormat format = *out.log.format;
    const LogFormatRow& row = formatRow(format);
    if (row.talliesWholeFile) return;
    base::LogInput& input = out.log.input;
    if (row.joinsSessions && !input.headIsAll) {
      // Read again later only where the file can be gone back to, and a
      // compressed stream cannot: read at offsets from where it started
      // (a file whose head is all is read again from its head).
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
    alone.join = row.joinsSessions ? &out.joins.emplace() : nullptr;
    try {
      row.count(format, input, alone, out.part);
    } catch (const base::Failure&) {
      // The calls before it are kept, for a run that goes on past a damaged log.
      out.failure = std::current_exception();
    }
    if (row.joinsSessions) {
      board_logs::dropStaleOrder(*out.joins);
    } else {
      // Read and counted: its bytes are no longer needed, their memory goes
      // back for the next log this thread reads.
      base::closeLog(input.file);
      if (input.head.capacity() > memory.head.capacity()) memory.head = std::move(input.head);
      input.head = std::string();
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
    board_logs::adoptSessions(join, *log.joins);
    return true;
  }
  log.counted = false;
  log.part = LogPart{};
  return false;
}

void readLogsInOrder(const std::vector<PlannedLog>& logs, const CountRequest& request,
                     const std::function<void(std::size_t index, ReadLog& log)>& take,
                     const std::atomic<bool>* lookOnly) {
  // Hands on log `index` from `slot`, then closes it; the memory of its
  // head and name go back to `memory`, for the next log read into that slot.
  const auto takeOne = [&](std::size_t index, std::optional<ReadLog>& slot, LogMemory& memory) {
    if (!slot) readOne(logs, request, lookOnly, index, slot, memory);
    if (!slot) throw std::bad_alloc();
    take(index, *slot);
    base::LogInput& input = slot->log.input;
    if (input.head.capacity() > memory.head.capacity()) memory.head = std::move(input.head);
    if (input.shown.capacity() > memory.shown.capacity()) memory.shown = std::move(input.shown);
    slot.reset();
  };
  const int cpus = logs.size() > 1 ? base::usableCpus() : 1;
  if (cpus > 1) {
    // A worker thread for every CPU but the calling thread's, which reads
    // logs too while the one it takes next is not read yet.
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(cpus - 1), logs.size()));
    const std::size_t slotCount = static_cast<std::size_t>(workers) * 2 + 2;
    // A segment is a run of logs, so that the hand-off between the threads
    // costs little beside a small log's reading: as many as keep each worker
    // a dozen segments, at most kLogsInFlight logs held at a time; two slots
    // a worker, so that one slow log holds up the others little.
    const std::size_t batch = std::clamp<std::size_t>(
        std::min(logs.size() / (static_cast<std::size_t>(workers) * 12), kLogsInFlight / slotCount), 1, kLogsInFlight);
    std::vector<std::optional<ReadLog>> held(slotCount * batch);  // slot by slot
    std::vector<LogMemory> memories(held.size());
    // Each thread's memory for the bytes of the logs it reads: a log that
    // is counted where it is read gives it back at once, so that the
    // threads hold a head each rather than one for every log held.
    std::vector<std::string> spares(static_cast<std::size_t>(workers) + 1);
    base::SegmentJobs jobs;
    jobs.segments = (logs.size() + batch - 1) / batch;
    jobs.workers = workers;
    jobs.callerScans = true;
    jobs.slots = slotCount;
    jobs.scan = [&](int worker, std::size_t segment, std::size_t slot) {
      std::string& spare = spares[static_cast<std::size_t>(worker)];
      for (std::size_t i = 0, index = segment * batch; i < batch && index < logs.size(); ++i, ++index) {
        LogMemory& memory = memories[slot * batch + i];
        if (memory.head.capacity() > spare.capacity()) spare = std::move(memory.head);
        memory.head = std::move(spare);
        readOne(logs, request, lookOnly, index, held[slot * batch + i], memory);
        spare = std::move(memory.head);
        memory.head = std::string();
      }
    };
    jobs.take = [&](std::size_t segment, std::size_t slot) {
      for (std::size_t i = 0, index = segment * batch; i < batch && index < logs.size(); ++i, ++index)
        takeOne(index, held[slot * batch + i], memories[slot * batch + i]);
      return true;
    };
    if (base::runSegments(jobs)) return;
  }
  std::optional<ReadLog> log;
  LogMemory memory;
  for (std::size_t index = 0; index < logs.size(); ++index) {
    readOne(logs, request, lookOnly, index, log, memory);
    takeOne(index, log, memory);
  }
}

}  // namespace app
