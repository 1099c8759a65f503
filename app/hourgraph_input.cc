/*
 * Turns the logs of a run into one tally. Each log is opened and its format settled, then its
 * calls are added either to a plain tally or, when a filter is given, to a filtered one, and only
 * that one becomes the result. Bytes read for recognition travel with the log as its head, and an
 * empty head means that nothing has been consumed yet. Callers logs are counted in a path of their
 * own; board logs arrive either already counted or call by call through a sink, sharing one read
 * state that is finished after the last log.
 */
#include "app/hourgraph_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "app/parallel_reading.h"
#include "base/failure.h"
#include "tally/callers_log_reader.h"
#include "tally/filtered_tally.h"
#include "tally/log_file.h"
#include "tally/log_format.h"
#include "tally/log_input.h"
#include "tally/log_readers.h"
#include "tally/tally.h"

namespace app {

namespace {

// The log named `name`: "-" is standard input (a copy of it, so that closing
// the log leaves descriptor 0 alone).
tally::LogFile openNamedLog(const std::string& name) {
  if (name != "-") return tally::openLog(name.c_str());
  // The copy gets descriptor 3 or higher even when 1 or 2 is closed, so a log never takes the
  // place of a standard stream. It shares its file position with descriptor 0.
  const int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    const std::string reason = base::systemErrorText(errno);
    throw base::Failure(base::FailureKind::ioError, "standard input cannot be read: " + reason, reason);
  }
  return tally::LogFile(fd);
}

// The name of a log in messages.
std::string shownName(const std::string& name) { return name == "-" ? "standard input" : name; }

OpenedLog openAndRecognise(const std::string& name, const std::optional<tally::LogFormat>& format) {
  OpenedLog log;
  log.file = openNamedLog(name);
  log.format = format;
  log.shown = shownName(name);
  // A named format needs no look at the content: the head stays empty and the position unmoved.
  if (format) return log;
  const std::string& shown = log.shown;
  // Noted before the head is read. It is negative on a pipe, which cannot be rewound, and need not
  // be 0 for standard input: one handed over at offset 100 must be counted from 100.
  const off_t start = ::lseek(log.file.fd, 0, SEEK_CUR);
  log.head = tally::readHead(log.file.fd, tally::kHeadSize, shown);
  log.format = tally::formatOfFile(log.head, shown);
  // A callers log that can be read again from where it started goes to the
  // fast tally whole.
  if (log.format == tally::LogFormat::callers && start >= 0 && ::lseek(log.file.fd, start, SEEK_SET) == start)
    log.head.clear();
  // A log that was not rewound keeps its head, since those bytes can no longer be read from the
  // descriptor.
  return log;
}

// Counts a callers log: by the fast tally (through the filters, with the
// week) when the whole file is still to be read, else record by record.
void countCallersLog(OpenedLog& log, bool filtered, tally::HourTally& total, tally::FilteredTally& filteredTally) {
  if (log.head.empty()) {
    tally::FilteredPart part = tally::tallyFilteredLog(log.file, filteredTally.filter);
    if (filtered) {
      tally::addFilteredPart(filteredTally, std::move(part));
    } else if (total.calls == 0 && total.skipped == 0 && !total.boardLogs) {
      total = std::move(part.kept);  // the first log: no second map of its days
    } else {
      tally::addHourTally(total, part.kept);
    }
    return;
  }
  tally::CallersLogReader reader;
  tally::LogSource source;
  source.fd = log.file.fd;
  // The reader gets the consumed head first and goes on from the descriptor; without the head the
  // first calls would be lost.
  tally::startReadingAfter(reader, source, log.head);
  tally::CallRecord record;
  if (filtered) {
    while (tally::nextRecord(reader, record)) tally::countFiltered(filteredTally, record);
    return;
  }
  tally::HourTally counted;
  while (tally::nextRecord(reader, record)) tally::countRecord(counted, record);
  tally::addHourTally(total, counted);
}

// Adds a board log that a worker counted alone.
void addBoardLogPart(ReadLog& read, bool filtered, tally::HourTally& total, tally::FilteredTally& filteredTally,
                     tally::ReadStats& stats) {
  if (filtered) {
    tally::addFilteredPart(filteredTally, std::move(read.part));
  } else {
    tally::addHourTally(total, read.part.kept);
  }
  // The worker kept its own numbers, while a log read through readCalls adds to the shared ones
  // directly.
  stats.lines += read.stats.lines;
  stats.calls += read.stats.calls;
  stats.skipped += read.stats.skipped;
}

// "1 call", "2 calls".
std::string counted(std::int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

HourgraphReading tallyHourgraphLogs(const HourgraphOptions& options, std::string& reading) {
  // Decided once for the whole run: calls put into the tally that is not chosen here would be
  // missing from the result.
  const bool filtered = tally::hasFilter(options.filter);
  HourgraphReading result;
  tally::HourTally total;
  tally::FilteredTally filteredTally;
  filteredTally.filter = options.filter;

  tally::ReadOptions readOptions;
  readOptions.utc = options.utc;
  tally::ReadState state;
  tally::ReadStats stats;
  const tally::CallSink sink = [&](const tally::CallRecord& record) {
    if (filtered) {
      tally::countFiltered(filteredTally, record);
    } else {
      tally::countRecord(total, record);
    }
  };
  bool boardLogs = false;

  const auto take = [&](std::size_t i, ReadLog& read) {
    reading = options.logs[i];
    // Rethrown only after `reading` is set, so that the report names this log.
    if (read.failure) std::rethrow_exception(read.failure);
    OpenedLog& log = read.log;
    if (!log.format) {
      ++result.emptyLogs;
    } else {
      ++result.logsOfFormat[static_cast<std::size_t>(*log.format)];
      if (*log.format == tally::LogFormat::callers) {
        countCallersLog(log, filtered, total, filteredTally);
      } else if (acceptCounted(read, state)) {
        boardLogs = true;
        addBoardLogPart(read, filtered, total, filteredTally, stats);
      } else {
        boardLogs = true;
        tally::LogInput input;
        input.fd = log.file.fd;
        input.head = log.head;
        tally::readCalls(*log.format, input, log.shown, readOptions, state, sink, stats);
      }
    }
    tally::closeLog(log.file);
  };
  readLogsInOrder(options.logs, options.logFormats, openAndRecognise, options.filter, readOptions, take);
  // A failure from here on belongs to no single log.
  reading.clear();
  // It still gets the sink and the stats, so the result is taken from them only afterwards.
  tally::finishReading(state, sink, stats);

  result.tally = filtered ? tally::filteredResult(filteredTally) : std::move(total);
  // Set after the assignment above, which replaces the whole tally.
  result.tally.skipped = stats.skipped;
  result.tally.boardLogs = boardLogs;
  if (boardLogs) tally::takePeriodByDate(result.tally);
  return result;
}

std::string readingSummary(const HourgraphReading& reading) {
  std::int64_t logs = reading.emptyLogs;
  std::string formats;
  for (std::size_t i = 0; i < reading.logsOfFormat.size(); ++i) {
    if (reading.logsOfFormat[i] == 0) continue;
    logs += reading.logsOfFormat[i];
    formats += formats.empty() ? "" : ", ";
    // The index is the format's enum value, as tallyHourgraphLogs counted it.
    formats += std::string(tally::formatName(static_cast<tally::LogFormat>(i))) + " " +
               std::to_string(reading.logsOfFormat[i]);
  }
  // With two logs of one format and one empty log, the count runs from 1 to 3 and the list ends in
  // ", empty 1"; with only the empty one it is "empty 1".
  if (reading.emptyLogs > 0) formats += (formats.empty() ? "empty " : ", empty ") + std::to_string(reading.emptyLogs);
  const tally::HourTally& t = reading.tally;
  return "hourgraph: " + counted(logs, "log") + " (" + formats + "), " + counted(t.calls, "call") + " counted, " +
         std::to_string(t.excluded) + " left out, " + counted(t.skipped, "line") + " skipped\n";
}

}  // namespace app
