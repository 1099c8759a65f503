/*
 * Counts the calls of one log into a LogPart, either call by call or, for a plain callers log, by
 * a fast tally. On the first path a row's call reader hands each record to a sink, which passes it
 * through the filter straight into the part, so calls counted before an exception stay there. The
 * tally path instead derives the number of calls from its totals, and reads the log a second time
 * only when that number is zero.
 */
#include "app/hourgraph/log_counters.h"

#include <sys/types.h>
#include <unistd.h>

#include <utility>

#include "app/hourgraph/log_formats.h"
#include "base/failure.h"
#include "base/quoted_name.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/fast_filtered_tally.h"

namespace app {

void takeDate(DateSpan& span, const records::CallDate& date) {
  if (!records::validDate(date)) return;
  const long day = records::dayNumber(date);
  // The optional is tested first because earliestDay starts at 0, which is no real date. Two
  // separate ifs let the first date set both ends: day 100 sets both, then day 90 moves only the
  // earliest.
  if (!span.earliest || day < span.earliestDay) {
    span.earliest = date;
    span.earliestDay = day;
  }
  if (!span.latest || day > span.latestDay) {
    span.latest = date;
    span.latestDay = day;
  }
}

void readCallersLogCalls(LogFormat, const base::ByteSource& input, std::string_view, const board_logs::ReadOptions&,
                         board_logs::SessionJoin*, const board_logs::CallSink& sink, board_logs::ReadStats& stats) {
  callers_log::CallersLogReader reader;
  callers_log::startReading(reader, input);
  records::CallRecord record;
  try {
    while (callers_log::nextRecord(reader, record)) {
      ++stats.found;
      sink(record);
    }
  } catch (...) {
    // The count lives in the reader, so it is copied out before the exception passes on.
    stats.lines = reader.lineNumber;
    throw;
  }
  stats.lines = reader.lineNumber;
}

void readBoardLogCalls(LogFormat format, const base::ByteSource& input, std::string_view fileName,
                       const board_logs::ReadOptions& options, board_logs::SessionJoin* join,
                       const board_logs::CallSink& sink, board_logs::ReadStats& stats) {
  board_logs::readLog(formatRow(format).read, input, fileName, options, join, sink, stats);
}

void countCalls(LogFormat format, base::LogInput& input, const CountRequest& request, LogPart& part) {
  const LogFormatRow& row = formatRow(format);
  part.counted.filter = request.filter;
  board_logs::CallSink sink;
  if (row.synchronet != SynchronetSource::none) {
    sink = [&part](const records::CallRecord& record) {
      takeDate(part.span, record.date);
      records::countFiltered(part.counted, record);
    };
  } else {
    sink = [&part](const records::CallRecord& record) { records::countFiltered(part.counted, record); };
  }
  row.readCalls(format, base::byteSource(input), input.shown, request.options, request.join, sink, part.stats);
  // Reached only when the reading did not throw, so a failed one leaves stoppedAt unset.
  if (input.end) part.stoppedAt = input.end;
}

void countCallersLog(LogFormat format, base::LogInput& input, const CountRequest& request, LogPart& part) {
  if (!input.head.empty() || input.gzip) {
    countCalls(format, input, request, part);
    return;
  }
  const int fd = input.file.fd;
  // Taken before the tally reads on; lseek gives -1 for a pipe, which rules out the second reading
  // below.
  const off_t start = input.positioned ? static_cast<off_t>(input.start) : ::lseek(fd, 0, SEEK_CUR);
  part.counted.filter = request.filter;
  static_cast<records::FilteredPart&>(part.counted) = callers_log::tallyFilteredLog(input, request.filter);
  if (input.end) part.stoppedAt = input.end;
  // Each call is in one of these totals or under a day: 5 kept, 2 excluded, 1 future and days of 3
  // and 4 give 15.
  std::int64_t found = part.counted.kept.calls + part.counted.kept.excluded + part.counted.kept.future;
  for (const auto& [day, d] : part.counted.days) found += d.tally.calls;
  part.stats.found = found;
  if (found > 0 || start < 0 || (!input.positioned && ::lseek(fd, start, SEEK_SET) != start)) return;
  // No call: the lines, for the warning, read again from where it started.
  board_logs::ReadStats lines;
  readCallersLogCalls(
      format, base::byteSource(input), input.shown, request.options, nullptr, [](const records::CallRecord&) {}, lines);
  part.stats.lines = lines.lines;
}

}  // namespace app
