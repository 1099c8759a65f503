#include "app/hourgraph/read_logs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "app/hourgraph/log_counters.h"
#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/log_plan.h"
#include "app/hourgraph/parallel_reading.h"
#include "base/failure.h"
#include "base/log_input.h"
#include "base/quoted_name.h"
#include "board_logs/log_readers.h"
#include "records/call_date.h"
#include "records/filtered_tally.h"

namespace app {

namespace {

// "1 call", "2 calls".
std::string counted(std::int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// 2310 as "2,310".
std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// How the warning names each of Synchronet's sources, by SynchronetSource.
constexpr std::string_view kSynchronetSourceNames[] = {"", "daily logs", "logon.jsonl", "logoff lists"};

// The spans of each of Synchronet's sources read, by SynchronetSource.
using SynchronetSpans = std::array<DateSpan, std::size(kSynchronetSourceNames)>;

// A warning in `warnings` for every two of Synchronet's sources of the same
// calls read together for days that both hold.
void warnOfOverlaps(const SynchronetSpans& spans, std::vector<std::string>& warnings) {
  for (std::size_t first = 1; first < spans.size(); ++first) {
    for (std::size_t second = first + 1; second < spans.size(); ++second) {
      const DateSpan& a = spans[first];
      const DateSpan& b = spans[second];
      if (!a.earliest || !b.earliest) continue;
      const records::CallDate& from = a.earliestDay < b.earliestDay ? *b.earliest : *a.earliest;
      const records::CallDate& to = a.latestDay < b.latestDay ? *a.latest : *b.latest;
      const long fromDay = std::max(a.earliestDay, b.earliestDay);
      const long toDay = std::min(a.latestDay, b.latestDay);
      if (toDay < fromDay) continue;
      warnings.push_back("hourgraph: Synchronet's " + std::string(kSynchronetSourceNames[first]) + " and its " +
                         std::string(kSynchronetSourceNames[second]) + " both hold calls of " + records::isoText(from) +
                         (fromDay < toDay ? " to " + records::isoText(to) : "") +
                         ", counted twice: give one source per board");
    }
  }
}

// Whether a call of `format` stands on one line of its own, so that reading
// a log of it on from a line end misses nothing of a call: not so for the
// formats that join a login to its connect line, nor for those whose calls
// span lines (Synchronet's daily logs, whose session blocks do).
bool callsOnOneLine(LogFormat format) {
  const LogFormatRow& row = formatRow(format);
  return !row.joinsSessions && !row.callsSpanLines;
}

// The regular files read so far, by device and inode, with the name each
// was first met by.
using ReadFiles = std::map<std::pair<dev_t, ino_t>, std::string>;

// True when `log` is a regular file already in `readFiles`, the warning that
// it is read once then added to `warnings`; else a regular file is added.
bool metBefore(ReadFiles& readFiles, const OpenedLog& opened, std::vector<std::string>& warnings) {
  if (!opened.regular || !opened.id) return false;
  const base::LogInput& log = opened.input;
  const auto [first, added] = readFiles.try_emplace(std::pair(opened.id->device, opened.id->inode), log.shown);
  if (added) return false;
  const std::string shown = base::quotedName(log.shown);
  warnings.push_back("hourgraph: " +
                     (first->second == log.shown ? shown + " is named twice"
                                                 : shown + " is the same file as " + base::quotedName(first->second)) +
                     ": read once");
  return true;
}

}  // namespace

HourgraphReading readHourgraphCalls(const HourgraphOptions& options, LogPlan plan, std::string& reading,
                                    history::CallHistory& history) {
  recogniseFolderLogs(plan);
  HourgraphReading result;
  result.passedOver = std::move(plan.passedOver);
  result.folders = plan.folders;
  board_logs::ReadOptions readOptions;
  readOptions.utc = options.utc;
  ReadState state;
  board_logs::ReadStats stats;
  SynchronetSpans synchronetSpans{};  // by SynchronetSource
  DateSpan* span = nullptr;
  std::int64_t future = 0;  // records dated after the latest day a call may bear: no calls
  std::string_view format;  // the name of the format of the calls handed on
  const board_logs::CallSink sink = [&](const records::CallRecord& record) {
    if (span != nullptr) takeDate(*span, record.date);
    if (records::isAfterLatestDay(options.filter, record)) {
      ++future;
      return;
    }
    history::countCall(history, format, record);
  };
  // The files read so far, by device and inode: each is read once, where it comes first.
  ReadFiles readFiles;
  for (const PlannedLog& planned : plan.logs) {
    reading = planned.name;
    // A folder's log that cannot be read on is passed over, the calls before
    // its damage counted; any other failure fails the run.
    const auto damageOf = [&](const base::Failure& failure) -> std::string {
      if (!planned.inFolder || !cannotReadOn(failure)) throw;
      return failure.what();
    };
    OpenedLog log;
    try {
      log = openPlannedLog(planned);
    } catch (const base::Failure& failure) {
      const std::string damage = damageOf(failure);
      result.warnings.push_back("hourgraph: " + damage + "; passed over");
      result.passedOver.push_back(damage);
      continue;
    }
    base::LogInput& input = log.input;
    if (metBefore(readFiles, log, result.warnings)) {
      base::closeLog(input.file);
      continue;
    }
    LogReport report{input.shown, log.format, 0, input.gzip != nullptr};
    if (!log.format) {
      ++result.emptyLogs;
      result.logs.push_back(std::move(report));
      continue;
    }
    ++result.logsOfFormat[static_cast<std::size_t>(*log.format)];
    format = formatName(*log.format);
    const LogFormatRow& row = formatRow(*log.format);
    const std::int64_t futureBefore = future;
    // A plain regular file is read up to the end of its last complete line,
    // one still being written left for the run after it is finished.
    std::optional<history::SourceFile> file;  // a plain regular file read from its start
    if (base::holdBackUnfinishedLine(input, row.lineEnds)) {
      struct stat st {};
      if (input.start == 0 && callsOnOneLine(*log.format) && ::fstat(input.file.fd, &st) == 0)
        file = history::SourceFile{input.file.fd, static_cast<std::int64_t>(st.st_dev),
                                   static_cast<std::int64_t>(st.st_ino), *input.end};
    }
    board_logs::ReadStats fileStats;  // of the log's last reading
    // Reads the log from `from` on (with `file`; else from where it starts):
    // the calls found and the lines read.
    const auto readFrom = [&](std::uint64_t from) -> std::pair<std::int64_t, std::int64_t> {
      if (file) input.start = from;
      const SynchronetSource source = row.synchronet;
      span = source == SynchronetSource::none ? nullptr : &synchronetSpans[static_cast<std::size_t>(source)];
      board_logs::ReadStats logStats;
      try {
        row.readCalls(*log.format, base::byteSource(input), input.shown, readOptions,
                      row.joinsSessions ? &joinOf(state, *log.format) : nullptr, sink, logStats);
      } catch (...) {
        span = nullptr;
        fileStats = logStats;
        throw;
      }
      span = nullptr;
      fileStats = logStats;
      report.variants |= logStats.variants;
      return {logStats.found, logStats.lines};
    };
    std::pair<std::int64_t, std::int64_t> counted{0, 0};
    std::uint64_t from = 0;
    std::string damage;
    try {
      if (file) {
        const ReadState before = state;
        const std::int64_t futureAtStart = future;
        from = history::beginSource(history, *file, true);
        try {
          counted = readFrom(from);
        } catch (...) {
          history::dropSource(history, *file);
          throw;
        }
        if (!history::endSource(history, *file)) {  // read again from its start
          state = before;
          future = futureAtStart;
          from = history::beginSource(history, *file, false);
          try {
            counted = readFrom(0);
          } catch (...) {
            history::dropSource(history, *file);
            throw;
          }
          history::endSource(history, *file);
        }
      } else {
        counted = readFrom(0);
      }
    } catch (const base::Failure& failure) {
      damage = damageOf(failure);
    }
    board_logs::addReadStats(stats, fileStats);
    const auto [found, lines] = counted;
    if (!damage.empty()) {
      result.warnings.push_back("hourgraph: " + damage + "; the calls before it counted");
    } else if (found == 0 && lines > 0 && from == 0 && (report.variants & board_logs::kNoCallsByNature) == 0) {
      result.warnings.push_back("hourgraph: " + base::quotedName(input.shown) + ": no call found in " + grouped(lines) +
                                (lines == 1 ? " line" : " lines") + "; an unknown version of this format?");
    }
    report.future = future - futureBefore;
    result.logs.push_back(std::move(report));
    base::closeLog(input.file);
  }
  reading.clear();
  // The logins still waiting for their connect lines, each of its format.
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const auto each = static_cast<LogFormat>(i);
    if (!formatRow(each).joinsSessions) continue;
    format = formatName(each);
    board_logs::finishReading(joinOf(state, each), sink, stats);
  }
  warnOfOverlaps(synchronetSpans, result.warnings);
  result.tally.future = future;
  result.tally.skipped = stats.skipped + future;
  result.latestDay = options.filter.latestDay;
  return result;
}

HourgraphReading tallyHourgraphLogs(const HourgraphOptions& options, LogPlan plan, std::string& reading,
                                    const LogChecks& checks) {
  HourgraphReading result;
  records::FilteredTally total;  // every log's part added in order
  total.filter = options.filter;

  result.passedOver = std::move(plan.passedOver);
  result.folders = plan.folders;

  CountRequest request;
  request.filter = options.filter;
  request.options.utc = options.utc;
  ReadState state;
  board_logs::ReadStats stats;
  // by SynchronetSource
  SynchronetSpans synchronetSpans{};
  bool boardLogs = false;

  // The files read so far, by device and inode, to the name each was read
  // under: a file met again (another name, a link, a folder's file named
  // too) would count its calls twice, so it is read once, where it comes
  // first.
  ReadFiles readFiles;

  // What a folder's log that cannot be read on says ("FILE: gzip stream
  // truncated"), for a run that goes on; a log operand's failure, and any
  // other, fails the run.
  const auto damageOf = [&](std::size_t i, std::exception_ptr failure) -> std::string {
    try {
      std::rethrow_exception(failure);
    } catch (const base::Failure& f) {
      if (!plan.logs[i].inFolder || !cannotReadOn(f)) throw;
      return f.what();
    }
  };
  // The plan is completed as the logs come, a folder's files looked at on
  // the workers: what a user sees stays what planning them all first would
  // give. A failure of the plan fails the run at once; the first failure of
  // the reading waits until the plan is complete and the checks are made
  // (the logs after it only looked at), as it would come after them.
  PlanCompletion done;
  std::vector<LogIdentity> identities;  // of every log, for the checks
  std::atomic<bool> lookOnly{false};
  std::exception_ptr readFailure;
  std::string failedLog;
  std::vector<std::string> damagedPassedOver;  // the logs passed over when read, after the plan's
  // Adds log `i` as its workers read it, or counts it here.
  const auto readTaken = [&](std::size_t i, ReadLog& read) {
    std::string damage;  // the calls before it count
    if (read.failure) {
      damage = damageOf(i, read.failure);
      read.failure = nullptr;
      if (!read.counted) {
        result.warnings.push_back("hourgraph: " + damage + "; passed over");
        damagedPassedOver.push_back(damage);
        base::closeLog(read.log.input.file);
        return;
      }
    }
    OpenedLog& log = read.log;
    if (metBefore(readFiles, log, result.warnings)) {
      base::closeLog(log.input.file);
      return;
    }
    LogReport report{log.input.shown, log.format, 0, log.input.gzip != nullptr};
    const std::int64_t futureBefore = total.kept.future;
    if (!log.format) {
      ++result.emptyLogs;
    } else {
      const LogFormat format = *log.format;
      const LogFormatRow& row = formatRow(format);
      ++result.logsOfFormat[static_cast<std::size_t>(format)];
      boardLogs = boardLogs || row.boardLog;
      if (!acceptCounted(read, state)) {
        damage.clear();  // counted again here, to meet it again
        CountRequest here = request;
        here.join = row.joinsSessions ? &joinOf(state, format) : nullptr;
        try {
          row.count(format, log.input, here, read.part);
        } catch (const base::Failure&) {
          damage = damageOf(i, std::current_exception());
        }
      }
      LogPart& part = read.part;
      records::addFilteredPart(total, std::move(part.counted));
      board_logs::addReadStats(stats, part.stats);
      if (row.synchronet != SynchronetSource::none && part.span.earliest) {
        DateSpan& span = synchronetSpans[static_cast<std::size_t>(row.synchronet)];
        takeDate(span, *part.span.earliest);
        takeDate(span, *part.span.latest);
      }
      report.variants = part.stats.variants;
      const std::int64_t found = part.stats.found;
      const std::int64_t lines = part.stats.lines;
      if (!damage.empty()) {
        result.warnings.push_back("hourgraph: " + damage + "; the calls before it counted");
      } else if (found == 0 && lines > 0 && (report.variants & board_logs::kNoCallsByNature) == 0) {
        result.warnings.push_back("hourgraph: " + base::quotedName(log.input.shown) + ": no call found in " +
                                  grouped(lines) + (lines == 1 ? " line" : " lines") +
                                  "; an unknown version of this format?");
      }
    }
    report.future = total.kept.future - futureBefore;
    result.logs.push_back(std::move(report));
    base::closeLog(log.input.file);
  };
  const auto take = [&](std::size_t i, ReadLog& read) {
    const PlannedLog& planned = plan.logs[i];
    const bool looked = planned.inFolder && !planned.recognised;
    reading.clear();
    if (!completeLog(plan, i, looked ? &read.look : nullptr, done)) return;
    identities.push_back(LogIdentity{planned.name, looked ? read.log.id : planned.id});
    if (readFailure || (!read.opened && !read.failure)) {
      base::closeLog(read.log.input.file);
      return;
    }
    reading = planned.name;
    try {
      readTaken(i, read);
    } catch (...) {
      readFailure = std::current_exception();
      failedLog = planned.name;
      lookOnly.store(true, std::memory_order_relaxed);
      base::closeLog(read.log.input.file);
    }
  };
  // Without a folder's file still to look at, every log is known now: the
  // checks come first, before any log is opened (a FIFO waited on).
  bool known = !plan.failure;
  for (const PlannedLog& planned : plan.logs) known = known && (!planned.inFolder || planned.recognised);
  if (known && checks) {
    std::vector<LogIdentity> all;
    all.reserve(plan.logs.size());
    for (const PlannedLog& planned : plan.logs) all.push_back(LogIdentity{planned.name, planned.id});
    checks(all);
  }
  readLogsInOrder(plan.logs, request, take, &lookOnly);
  reading.clear();
  if (plan.failure) std::rethrow_exception(plan.failure);
  if (!known && checks) checks(identities);
  if (readFailure) {
    reading = failedLog;
    std::rethrow_exception(readFailure);
  }
  for (std::string& passed : done.passedOver) result.passedOver.push_back(std::move(passed));
  for (std::string& passed : damagedPassedOver) result.passedOver.push_back(std::move(passed));
  finishReading(
      state, [&](const records::CallRecord& record) { records::countFiltered(total, record); }, stats);
  warnOfOverlaps(synchronetSpans, result.warnings);

  result.tally = records::filteredResult(total);
  result.tally.skipped = stats.skipped + result.tally.future;
  result.latestDay = options.filter.latestDay;
  result.tally.boardLogs = boardLogs;
  if (boardLogs) records::takePeriodByDate(result.tally);
  return result;
}

std::string readingSummary(const HourgraphReading& reading) {
  std::int64_t logs = reading.emptyLogs;
  std::string formats;
  for (std::size_t i = 0; i < reading.logsOfFormat.size(); ++i) {
    if (reading.logsOfFormat[i] == 0) continue;
    logs += reading.logsOfFormat[i];
    formats += formats.empty() ? "" : ", ";
    formats += std::string(formatName(static_cast<LogFormat>(i))) + " " + std::to_string(reading.logsOfFormat[i]);
  }
  if (reading.emptyLogs > 0) formats += (formats.empty() ? "empty " : ", empty ") + std::to_string(reading.emptyLogs);
  const records::HourTally& t = reading.tally;
  std::string text = "hourgraph: " + counted(logs, "log") + (formats.empty() ? std::string() : " (" + formats + ")") +
                     ", " + counted(t.calls, "call") + " counted, " + std::to_string(t.excluded) + " left out, " +
                     counted(t.skipped, "line") + " skipped";
  if (reading.folders)
    text += ", " + counted(static_cast<std::int64_t>(reading.passedOver.size()), "file") + " passed over";
  text += "\n";
  for (const LogReport& log : reading.logs) {
    text += "hourgraph: read " + base::quotedName(log.name) + " as ";
    text += log.format ? std::string(formatName(*log.format)) : std::string("an empty log");
    const std::string variants = board_logs::variantText(log.variants);
    if (!variants.empty()) text += " (" + variants + ")";
    if (log.compressed) text += ", gzip-compressed";
    if (log.future > 0)
      text += ", " + counted(log.future, "record") + " dated after " +
              records::isoText(records::dateOfDayNumber(reading.latestDay)) + " (tomorrow) skipped";
    text += "\n";
  }
  for (const std::string& passed : reading.passedOver) text += "hourgraph: passed over " + passed + "\n";
  return text;
}

}  // namespace app
