#include "app/hourgraph/parallel_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/byte_source.h"
#include "base/failure.h"
#include "base/quoted_name.h"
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

// The counted calls of one log as a part to add after the logs before it.
records::FilteredPart partOf(records::FilteredTally&& tally) {
  records::FilteredPart part;
  part.kept = std::move(tally.kept);
  part.days = std::move(tally.days);
  part.places = tally.places;
  return part;
}

// Opens log `index` into `out` and counts it when it reads alone.
void readOne(const std::vector<PlannedLog>& logs, const LogOpener& open, const records::RecordFilter& filter, const board_logs::ReadOptions& options,
             std::size_t index, std::optional<ReadLog>& slot) noexcept {
  slot.reset();  // the log before closed
  try {
    slot.emplace();
  } catch (...) {
    return;  // no memory: left empty, for the calling thread to try again
  }
  ReadLog& out = *slot;
  try {
    out.log = open(logs[index]);
    if (!out.log.format || isCallersLog(*out.log.format)) return;
    if (!readsAlone(*out.log.format)) {
      // Read again later only where the file can be gone back to, and a
      // compressed stream cannot.
      if (out.log.gzip) return;
      struct stat st {};
      const off_t at = ::lseek(out.log.file.fd, 0, SEEK_CUR);
      if (::fstat(out.log.file.fd, &st) != 0 || !S_ISREG(st.st_mode) || at < 0 ||
          static_cast<std::size_t>(at) < out.log.head.size())
        return;
      out.start = static_cast<long long>(at) - static_cast<long long>(out.log.head.size());
    }
    records::FilteredTally tally;
    tally.filter = filter;
    const bool spans = spansDates(*out.log.format);
    const board_logs::CallSink sink = [&tally, &out, spans](const records::CallRecord& record) {
      if (spans) takeDate(out.span, record.date);
      records::countFiltered(tally, record);
    };
    base::ByteSource input;
    input.fd = out.log.file.fd;
    input.gzip = out.log.gzip.get();
    input.head = out.log.head;
    try {
      readCalls(*out.log.format, input, out.log.shown, options, out.joins, sink, out.stats);
    } catch (const base::Failure&) {
      // The calls before it are kept, for a run that goes on past a damaged log.
      out.failure = std::current_exception();
    }
    if (out.start < 0) callers_log::closeLog(out.log.file);
    if (formatRow(*out.log.format).joinsSessions) board_logs::dropStaleOrder(joinOf(out.joins, *out.log.format));
    out.part = partOf(std::move(tally));
    out.counted = true;
  } catch (...) {
    out.failure = std::current_exception();
  }
}

}  // namespace

void takeDate(DateSpan& span, const records::CallDate& date) {
  if (!records::validDate(date)) return;
  const long day = records::dayNumber(date);
  if (!span.earliest || day < records::dayNumber(*span.earliest)) span.earliest = date;
  if (!span.latest || day > records::dayNumber(*span.latest)) span.latest = date;
}

bool spansDates(LogFormat format) { return formatRow(format).synchronet != SynchronetSource::none; }

bool readsAlone(LogFormat format) { return !formatRow(format).joinsSessions; }

bool acceptCounted(ReadLog& log, ReadState& state) {
  if (!log.counted || !log.log.format) return false;
  if (readsAlone(*log.log.format)) return true;
  board_logs::SessionJoin& join = joinOf(state, *log.log.format);
  board_logs::SessionJoin& later = joinOf(log.joins, *log.log.format);
  if (board_logs::holdsNoSession(join)) {
    board_logs::adoptSessions(join, later);
    return true;
  }
  log.counted = false;
  if (::lseek(log.log.file.fd, static_cast<off_t>(log.start), SEEK_SET) != static_cast<off_t>(log.start)) {
    const std::string reason = base::systemErrorText(errno);
    throw base::Failure(base::FailureKind::ioError, base::quotedName(log.log.shown) + ": " + reason, reason);
  }
  log.log.head.clear();
  return false;
}

void readLogsInOrder(const std::vector<PlannedLog>& logs, const LogOpener& open, const records::RecordFilter& filter, const board_logs::ReadOptions& options,
                     const std::function<void(std::size_t index, ReadLog& log)>& take) {
  // Hands on log `index` from `slot`, then closes it.
  const auto takeOne = [&](std::size_t index, std::optional<ReadLog>& slot) {
    if (!slot) readOne(logs, open, filter, options, index, slot);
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
    jobs.scan = [&](int, std::size_t index, std::size_t slot) {
      readOne(logs, open, filter, options, index, slots[slot]);
    };
    jobs.take = [&](std::size_t index, std::size_t slot) {
      takeOne(index, slots[slot]);
      return true;
    };
    if (base::runSegments(jobs)) return;
  }
  std::optional<ReadLog> log;
  for (std::size_t index = 0; index < logs.size(); ++index) {
    readOne(logs, open, filter, options, index, log);
    takeOne(index, log);
  }
}

}  // namespace app
