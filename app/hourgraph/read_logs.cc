#include "app/hourgraph/read_logs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/parallel_reading.h"
#include "base/byte_source.h"
#include "base/failure.h"
#include "base/gzip_input.h"
#include "base/quoted_name.h"
#include "base/resolve_path.h"
#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/log_file.h"
#include "callers_log/tally.h"
#include "console/console.h"
#include "records/call_date.h"
#include "records/filtered_tally.h"

namespace app {

namespace {

[[noreturn]] void cannotRead(const std::string& shown, int err) {
  const std::string reason = base::systemErrorText(err);
  throw base::Failure(base::FailureKind::ioError, base::quotedName(shown) + ": " + reason, reason);
}

// The descriptor a log name stands for: "-" and /dev/stdin standard input,
// /dev/fd/N descriptor N (as bash's process substitution names it); else -1.
int descriptorOfName(const std::string& name) {
  if (name == "-" || name == "/dev/stdin") return 0;
  const std::string prefix = "/dev/fd/";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0)
    return -1;
  int fd = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// The log named `name`: a descriptor's name reads a copy of that descriptor
// (so that closing the log leaves it alone); any other name is opened under
// the link rule, a FIFO waiting for its writer.
callers_log::LogFile openNamedLog(const std::string& name) {
  const int given = descriptorOfName(name);
  if (given < 0) return callers_log::openLog(name.c_str(), {base::quotedName(name), true});
  const int fd = fcntl(given, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    const std::string reason = base::systemErrorText(errno);
    const std::string shown = name == "-" ? std::string("standard input") : base::quotedName(name);
    throw base::Failure(base::FailureKind::ioError, shown + " cannot be read: " + reason, reason);
  }
  return callers_log::LogFile(fd);
}

// The name of a log in messages.
std::string shownName(const std::string& name) { return name == "-" ? "standard input" : name; }

// A folder's file opened for reading, or why it is not read.
struct FolderFile {
  callers_log::LogFile file;  // fd -1 when not opened
  std::string why;
};

// The folder's file `name` opened from the folder `folderFd`: a link is not
// followed and the open does not wait (a FIFO, a device); only a regular
// file is kept open.
FolderFile openFolderFile(int folderFd, const std::string& name) {
  FolderFile opened;
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
  const int fd = base::openInDirectory(folderFd, name, flags);
  if (fd < 0) {
    opened.why = errno == ELOOP ? "a symbolic link" : base::systemErrorText(errno);
    return opened;
  }
  callers_log::LogFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    opened.why = base::systemErrorText(errno);
  } else if (S_ISDIR(st.st_mode)) {
    opened.why = "a folder (not entered)";
  } else if (!S_ISREG(st.st_mode)) {
    opened.why = "not a regular file";
  } else {
    opened.file = std::move(file);
  }
  return opened;
}

// The plain first bytes of an open log for recognition: through zlib when the
// file starts as a gzip stream (`gzip` then reads on from there).
std::string plainHead(int fd, const std::string& shown, std::unique_ptr<base::GzipReader>& gzip) {
  const std::string raw = board_logs::readHead(fd, kHeadSize, shown);
  if (!base::isGzipStart(raw)) return raw;
  gzip = base::gzipReader(fd, raw, shown);
  return base::readGzipHead(*gzip, kHeadSize);
}

// "a.log" in folder "logs" is "logs/a.log".
std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder named `folder` (`where`, resolved under the link rule), opened
// for reading its entries.
int openFolder(const std::string& folder, const base::ResolvedPath& where) {
  return base::openResolvedDirectory(where, base::quotedName(folder) + ": ");
}

// A folder's file planned as `path` ("logs/a.log"), opened again from its
// folder resolved under the link rule.
FolderFile openFolderFileAgain(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return openFolderFile(AT_FDCWD, path);
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const int folderFd = openFolder(folder, base::resolvePath(folder, base::quotedName(folder) + ": "));
  FolderFile file = openFolderFile(folderFd, path.substr(slash + 1));
  ::close(folderFd);
  return file;
}

// The logs of folder `folder` (`where`) into `plan`, in name order.
void planFolder(const std::string& folder, const base::ResolvedPath& where, const std::optional<LogFormat>& wanted,
                LogPlan& plan) {
  const int folderFd = openFolder(folder, where);
  DIR* dir = ::fdopendir(folderFd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(folderFd);
    cannotRead(folder, err);
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) cannotRead(folder, errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::size_t logs = 0;
  for (const std::string& name : names) {
    const std::string path = inFolder(folder, name);
    const FolderFile file = openFolderFile(folderFd, name);
    if (file.file.fd < 0) {
      plan.passedOver.push_back(base::quotedName(path) + ": " + file.why);
      continue;
    }
    std::unique_ptr<base::GzipReader> gzip;
    const std::string head = plainHead(file.file.fd, path, gzip);
    if (isBlankHead(head)) {
      plan.passedOver.push_back(base::quotedName(path) + ": empty");
      continue;
    }
    const std::optional<LogFormat> format = detectFormat(head);
    if (!format) {
      plan.passedOver.push_back(base::quotedName(path) + ": no log hourgraph can read");
      continue;
    }
    if (wanted && *format != *wanted) {
      plan.passedOver.push_back(base::quotedName(path) + ": a " + std::string(formatName(*format)) +
                                " log, not " + std::string(formatName(*wanted)));
      continue;
    }
    plan.logs.push_back(PlannedLog{path, format, true});
    ++logs;
  }
  if (logs == 0)
    throw base::Failure(base::FailureKind::invalidArgument, base::quotedName(folder) + ": no log hourgraph can read");
}

OpenedLog openAndRecognise(const PlannedLog& planned) {
  OpenedLog log;
  log.shown = shownName(planned.name);
  const std::string& shown = log.shown;
  if (planned.inFolder) {
    FolderFile file = openFolderFileAgain(planned.name);
    if (file.file.fd < 0)
      throw base::Failure(base::FailureKind::ioError, base::quotedName(shown) + ": " + file.why, file.why);
    log.file = std::move(file.file);
  } else {
    log.file = openNamedLog(planned.name);
  }
  log.format = planned.format;
  const off_t start = ::lseek(log.file.fd, 0, SEEK_CUR);
  if (log.format) {
    // Known format: only the first two bytes tell whether it is compressed,
    // read where the file allows without moving, else kept as the head;
    // except on a pipe given as a callers log, which stays whole for the
    // fast tally.
    if (start < 0 && isCallersLog(*log.format)) return log;
    char magic[2] = {};
    const std::optional<std::size_t> n =
        start >= 0 ? base::readFile(log.file.fd, magic, 2, static_cast<std::uint64_t>(start)) : std::nullopt;
    const std::string first = n ? std::string(magic, *n) : board_logs::readHead(log.file.fd, 2, shown);
    if (base::isGzipStart(first)) {
      log.gzip = base::gzipReader(log.file.fd, n ? std::string() : first, shown);
    } else if (!n) {
      log.head = first;
    }
    return log;
  }
  log.head = plainHead(log.file.fd, shown, log.gzip);
  log.format = formatOfFile(log.head, shown);
  // A plain callers log that can be read again from where it started goes to
  // the fast tally whole.
  if (!log.gzip && log.format && isCallersLog(*log.format) && start >= 0 &&
      ::lseek(log.file.fd, start, SEEK_SET) == start)
    log.head.clear();
  return log;
}

// The lines of a callers log from where `reader` stands to its end, added
// to the lines read so far.
std::int64_t linesToTheEnd(callers_log::CallersLogReader& reader) {
  records::CallRecord record;
  while (callers_log::nextRecord(reader, record)) {
  }
  return reader.lineNumber;
}

// Counts a callers log: by the fast tally (through the filters, with the
// week) when the whole plain file is still to be read, else record by
// record. Gives the calls found and the lines read (these only when no call
// was found).
std::pair<std::int64_t, std::int64_t> countCallersLog(OpenedLog& log, bool filtered, records::HourTally& total,
                                                      records::FilteredTally& filteredTally) {
  if (log.head.empty() && !log.gzip) {
    const off_t start = ::lseek(log.file.fd, 0, SEEK_CUR);
    records::FilteredPart part = callers_log::tallyFilteredLog(log.file, filteredTally.filter);
    std::int64_t found = part.kept.calls + part.kept.excluded + part.kept.future;
    for (const auto& [day, d] : part.days) found += d.tally.calls;
    if (filtered) {
      records::addFilteredPart(filteredTally, std::move(part));
    } else if (total.calls == 0 && total.excluded == 0 && !total.boardLogs) {
      total = std::move(part.kept);  // the first log: no second map of its days
    } else {
      records::addHourTally(total, part.kept);
    }
    if (found > 0 || start < 0 || ::lseek(log.file.fd, start, SEEK_SET) != start) return {found, 0};
    // No call: the lines, for the warning.
    callers_log::CallersLogReader reader;
    base::ByteSource source;
    source.fd = log.file.fd;
    callers_log::startReading(reader, source);
    return {0, linesToTheEnd(reader)};
  }
  callers_log::CallersLogReader reader;
  base::ByteSource source;
  source.fd = log.file.fd;
  source.gzip = log.gzip.get();
  source.head = log.head;
  callers_log::startReading(reader, source);
  records::CallRecord record;
  std::int64_t found = 0;
  if (filtered) {
    while (callers_log::nextRecord(reader, record)) {
      ++found;
      records::countFiltered(filteredTally, record);
    }
    return {found, reader.lineNumber};
  }
  records::HourTally counted;
  while (callers_log::nextRecord(reader, record)) {
    ++found;
    if (records::isAfterLatestDay(filteredTally.filter, record)) {
      ++counted.future;
    } else {
      records::countRecord(counted, record);
    }
  }
  records::addHourTally(total, counted);
  return {found, reader.lineNumber};
}

// Adds a board log that a worker counted alone.
void addBoardLogPart(ReadLog& read, bool filtered, records::HourTally& total, records::FilteredTally& filteredTally) {
  if (filtered) {
    records::addFilteredPart(filteredTally, std::move(read.part));
  } else {
    records::addHourTally(total, read.part.kept);
  }
}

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

// The warning for Synchronet's daily logs and its logon list read together
// for days that both hold; empty when they hold no day in common.
std::string overlapWarning(const DateSpan& daily, const DateSpan& list) {
  if (!daily.earliest || !list.earliest) return {};
  const records::CallDate& from =
      records::dayNumber(*daily.earliest) < records::dayNumber(*list.earliest) ? *list.earliest : *daily.earliest;
  const records::CallDate& to =
      records::dayNumber(*daily.latest) < records::dayNumber(*list.latest) ? *daily.latest : *list.latest;
  if (records::dayNumber(to) < records::dayNumber(from)) return {};
  return "hourgraph: Synchronet's daily logs and its logon.jsonl both hold calls of " + records::isoText(from) +
         (records::dayNumber(from) < records::dayNumber(to) ? " to " + records::isoText(to) : "") +
         ", counted twice: give one source per board";
}

// The device and inode of the open log `fd` when it is a regular file.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::pair(st.st_dev, st.st_ino);
}

}  // namespace

LogPlan planHourgraphLogs(const HourgraphOptions& options) {
  LogPlan plan;
  for (std::size_t i = 0; i < options.logs.size(); ++i) {
    const std::string& name = options.logs[i];
    if (descriptorOfName(name) < 0) {
      const base::ResolvedPath where = base::resolvePath(name, base::quotedName(name) + ": ");
      if (where.existing && S_ISDIR(where.existing->st_mode)) {
        plan.folders = true;
        planFolder(name, where, options.logFormats[i], plan);
        continue;
      }
    }
    plan.logs.push_back(PlannedLog{name, options.logFormats[i], false});
  }
  return plan;
}

HourgraphReading tallyHourgraphLogs(const HourgraphOptions& options, LogPlan plan, std::string& reading) {
  const bool filtered = records::hasFilter(options.filter);
  HourgraphReading result;
  records::HourTally total;
  records::FilteredTally filteredTally;
  filteredTally.filter = options.filter;

  result.passedOver = std::move(plan.passedOver);
  result.folders = plan.folders;

  board_logs::ReadOptions readOptions;
  readOptions.utc = options.utc;
  ReadState state;
  board_logs::ReadStats stats;
  DateSpan synchronetDaily;
  DateSpan synchronetList;
  DateSpan* span = nullptr;  // the span of the log being read, if any
  const board_logs::CallSink sink = [&](const records::CallRecord& record) {
    if (span != nullptr) takeDate(*span, record.date);
    if (filtered) {
      records::countFiltered(filteredTally, record);
    } else if (records::isAfterLatestDay(options.filter, record)) {
      ++total.future;
    } else {
      records::countRecord(total, record);
    }
  };
  bool boardLogs = false;
  // The records so far dated after the latest day a call may bear.
  const auto future = [&] { return filtered ? filteredTally.kept.future : total.future; };

  // The files read so far, by device and inode, to the name each was read
  // under: a file met again (another name, a link, a folder's file named
  // too) would count its calls twice, so it is read once, where it comes
  // first.
  std::map<std::pair<dev_t, ino_t>, std::string> readFiles;

  const auto take = [&](std::size_t i, ReadLog& read) {
    reading = plan.logs[i].name;
    if (read.failure) std::rethrow_exception(read.failure);
    OpenedLog& log = read.log;
    if (const auto identity = fileIdentity(log.file.fd)) {
      const auto [first, added] = readFiles.try_emplace(*identity, log.shown);
      if (!added) {
        const std::string shown = base::quotedName(log.shown);
        result.warnings.push_back("hourgraph: " +
                                  (first->second == log.shown
                                       ? shown + " is named twice"
                                       : shown + " is the same file as " + base::quotedName(first->second)) +
                                  ": read once");
        callers_log::closeLog(log.file);
        return;
      }
    }
    LogReport report{log.shown, log.format, 0, log.gzip != nullptr};
    const std::int64_t futureBefore = future();
    std::int64_t found = 0;
    std::int64_t lines = 0;
    if (!log.format) {
      ++result.emptyLogs;
    } else {
      ++result.logsOfFormat[static_cast<std::size_t>(*log.format)];
      if (isCallersLog(*log.format)) {
        std::tie(found, lines) = countCallersLog(log, filtered, total, filteredTally);
      } else {
        boardLogs = true;
        const SynchronetSource source = formatRow(*log.format).synchronet;
        DateSpan* const logSpan = source == SynchronetSource::dailyLogs   ? &synchronetDaily
                                  : source == SynchronetSource::logonList ? &synchronetList
                                                                          : nullptr;
        board_logs::ReadStats logStats;
        if (acceptCounted(read, state)) {
          addBoardLogPart(read, filtered, total, filteredTally);
          logStats = read.stats;
          if (logSpan != nullptr && read.span.earliest) {
            takeDate(*logSpan, *read.span.earliest);
            takeDate(*logSpan, *read.span.latest);
          }
        } else {
          span = logSpan;
          base::ByteSource input;
          input.fd = log.file.fd;
          input.gzip = log.gzip.get();
          input.head = log.head;
          readCalls(*log.format, input, log.shown, readOptions, state, sink, logStats);
          span = nullptr;
        }
        board_logs::addReadStats(stats, logStats);
        found = logStats.found;
        lines = logStats.lines;
        report.variants = logStats.variants;
      }
      if (found == 0 && lines > 0)
        result.warnings.push_back("hourgraph: " + base::quotedName(log.shown) + ": no call found in " +
                                  grouped(lines) + (lines == 1 ? " line" : " lines") +
                                  "; an unknown version of this format?");
    }
    report.future = future() - futureBefore;
    result.logs.push_back(std::move(report));
    callers_log::closeLog(log.file);
  };
  readLogsInOrder(plan.logs, openAndRecognise, options.filter, readOptions, take);
  reading.clear();
  finishReading(state, sink, stats);
  if (const std::string warning = overlapWarning(synchronetDaily, synchronetList); !warning.empty())
    result.warnings.push_back(warning);

  result.tally = filtered ? records::filteredResult(filteredTally) : std::move(total);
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
    formats += std::string(formatName(static_cast<LogFormat>(i))) + " " +
               std::to_string(reading.logsOfFormat[i]);
  }
  if (reading.emptyLogs > 0) formats += (formats.empty() ? "empty " : ", empty ") + std::to_string(reading.emptyLogs);
  const records::HourTally& t = reading.tally;
  std::string text = "hourgraph: " + counted(logs, "log") + " (" + formats + "), " + counted(t.calls, "call") +
                     " counted, " + std::to_string(t.excluded) + " left out, " + counted(t.skipped, "line") +
                     " skipped";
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
