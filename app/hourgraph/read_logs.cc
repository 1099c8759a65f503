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
  bool unreadable = false;  // it could not be opened or looked at (not for a link)
};

// The folder's file `name` opened from the folder `folderFd`: a link is not
// followed and the open does not wait (a FIFO, a device); only a regular
// file is kept open.
FolderFile openFolderFile(int folderFd, const std::string& name) {
  FolderFile opened;
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
  const int fd = base::openInDirectory(folderFd, name, flags);
  if (fd < 0) {
    const int err = errno;
    opened.why = err == ELOOP ? "a symbolic link" : base::systemErrorText(err);
    opened.unreadable = err != ELOOP;
    return opened;
  }
  callers_log::LogFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    opened.why = base::systemErrorText(errno);
    opened.unreadable = true;
  } else if (S_ISDIR(st.st_mode)) {
    opened.why = "a folder (not entered)";
  } else if (!S_ISREG(st.st_mode)) {
    opened.why = "not a regular file";
  } else {
    opened.file = std::move(file);
  }
  return opened;
}

// The plain first bytes of an open log for recognition, and whether they
// are all of it: through zlib when the file starts as a gzip stream (`gzip`
// then reads on from there); 64 KiB, read on up to 256 KiB while no line in
// them decides its format (with `wanted`, while none is a line of it).
struct PlainHead {
  std::string bytes;
  bool whole = false;
};

PlainHead plainHead(int fd, const std::string& shown, std::unique_ptr<base::GzipReader>& gzip,
                    const std::optional<LogFormat>& wanted = std::nullopt) {
  PlainHead head;
  head.bytes = board_logs::readHead(fd, kHeadSize, shown);
  if (base::isGzipStart(head.bytes)) {
    gzip = base::gzipReader(fd, head.bytes, shown);
    head.bytes = base::readGzipHead(*gzip, kHeadSize);
  }
  head.whole = head.bytes.size() < kHeadSize;
  if (head.whole || (wanted ? claimsALine(head.bytes, false, *wanted) : recogniseHead(head.bytes, false).decided))
    return head;
  head.bytes += gzip ? base::readGzipHead(*gzip, kRecognitionLimit - kHeadSize)
                     : board_logs::readHead(fd, kRecognitionLimit - kHeadSize, shown);
  head.whole = head.bytes.size() < kRecognitionLimit;
  return head;
}

// "a.log" in folder "logs" is "logs/a.log".
std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// True for a failure that says a file cannot be read on: a read error, a
// gzip stream truncated or damaged (the gzip reader's failures), as opposed
// to what a log holds, and to a log that shrank while it was read (which
// fails the run, in a folder too).
bool cannotReadOn(const base::Failure& failure) {
  if (failure.detail == "changed while it was read") return false;
  return failure.kind == base::FailureKind::ioError || failure.detail.starts_with("gzip stream");
}

// `digits` decimal digits at the start of `text`.
bool digitsThere(std::string_view text, std::size_t digits) {
  if (text.size() < digits) return false;
  for (std::size_t i = 0; i < digits; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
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
                LogPlan& plan, const WarningSink& warn) {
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
    // Passed over: quietly (named by --verbose), or, for a file that cannot
    // be read and one named like a log (a link too), on standard error too.
    const auto passOver = [&](const std::string& why, bool said) {
      plan.passedOver.push_back(base::quotedName(path) + ": " + why);
      if (said && warn) warn("hourgraph: " + base::quotedName(path) + ": " + why + "; passed over");
    };
    const FolderFile file = openFolderFile(folderFd, name);
    if (file.file.fd < 0) {
      passOver(file.why, file.unreadable || looksLikeALogName(name));
      continue;
    }
    PlainHead head;
    try {
      std::unique_ptr<base::GzipReader> gzip;
      head = plainHead(file.file.fd, path, gzip, wanted);
    } catch (const base::Failure& failure) {
      if (!cannotReadOn(failure)) throw;
      plan.passedOver.push_back(base::quotedName(path) + ": " +
                                (failure.detail.empty() ? failure.what() : failure.detail));
      if (warn) warn("hourgraph: " + std::string(failure.what()) + "; passed over");
      continue;
    }
    if (isBlankHead(head.bytes)) {
      passOver("empty", false);
      continue;
    }
    // With a --format for the folder, a file that holds a line of it is of
    // it, whatever else its lines could be: such a run does not depend on
    // recognition.
    if (wanted && claimsALine(head.bytes, head.whole, *wanted)) {
      plan.logs.push_back(PlannedLog{path, wanted, true});
      ++logs;
      continue;
    }
    const std::optional<LogFormat> format = detectFormat(head.bytes, head.whole);
    if (!format) {
      passOver("no log hourgraph can read", looksLikeALogName(name));
      continue;
    }
    if (wanted) {
      passOver("a " + std::string(formatName(*format)) + " log, not " + std::string(formatName(*wanted)),
               looksLikeALogName(name));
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
  PlainHead head = plainHead(log.file.fd, shown, log.gzip);
  log.head = std::move(head.bytes);
  log.format = formatOfFile(log.head, head.whole, shown);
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
  try {
    while (callers_log::nextRecord(reader, record)) {
      ++found;
      if (records::isAfterLatestDay(filteredTally.filter, record)) {
        ++counted.future;
      } else {
        records::countRecord(counted, record);
      }
    }
  } catch (const base::Failure&) {
    records::addHourTally(total, counted);  // the calls before it, for a run that goes on
    throw;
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

// How the warning names each of Synchronet's sources, by SynchronetSource.
constexpr std::string_view kSynchronetSourceNames[] = {"", "daily logs", "logon.jsonl", "logoff lists"};

// The warning for two of Synchronet's sources of the same calls (`first`
// and `second`, with their spans) read together for days that both hold;
// empty when they hold no day in common.
std::string overlapWarning(SynchronetSource first, const DateSpan& a, SynchronetSource second, const DateSpan& b) {
  if (!a.earliest || !b.earliest) return {};
  const records::CallDate& from =
      records::dayNumber(*a.earliest) < records::dayNumber(*b.earliest) ? *b.earliest : *a.earliest;
  const records::CallDate& to = records::dayNumber(*a.latest) < records::dayNumber(*b.latest) ? *a.latest : *b.latest;
  if (records::dayNumber(to) < records::dayNumber(from)) return {};
  return "hourgraph: Synchronet's " + std::string(kSynchronetSourceNames[static_cast<std::size_t>(first)]) +
         " and its " + std::string(kSynchronetSourceNames[static_cast<std::size_t>(second)]) + " both hold calls of " +
         records::isoText(from) +
         (records::dayNumber(from) < records::dayNumber(to) ? " to " + records::isoText(to) : "") +
         ", counted twice: give one source per board";
}

// Where the last whole line of the plain regular file `fd` ends, from
// offset `start` on: after its last line end (LF; for a callers log also CR
// and the Ctrl-Z that ends it); `start` when it has none. Nothing for a file
// that is not regular.
std::optional<std::uint64_t> endOfWholeLines(int fd, std::uint64_t start, bool callersLog, const std::string& shown) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::uint64_t end = static_cast<std::uint64_t>(st.st_size);
  char block[4096];
  while (end > start) {
    const std::uint64_t from = end - std::min<std::uint64_t>(sizeof block, end - start);
    const std::optional<std::size_t> n = base::readFile(fd, block, static_cast<std::size_t>(end - from), from);
    if (!n) cannotRead(shown, errno);
    if (*n < end - from) {  // the file shrank: read what it holds now
      end = from + *n;
      continue;
    }
    for (std::size_t i = *n; i > 0; --i) {
      const char c = block[i - 1];
      if (c == '\n' || (callersLog && (c == '\r' || c == '\x1a'))) return from + i;
    }
    end = from;
  }
  return start;
}

// Whether a call of `format` stands on one line of its own, so that reading
// a log of it on from a line end misses nothing of a call: not so for the
// formats that join a login to its connect line, nor for Synchronet's daily
// logs, whose session blocks span lines.
bool callsOnOneLine(LogFormat format) {
  const LogFormatRow& row = formatRow(format);
  return !row.joinsSessions && row.synchronet != SynchronetSource::dailyLogs;
}

// The regular files read so far, by device and inode, with the name each
// was first met by.
using ReadFiles = std::map<std::pair<dev_t, ino_t>, std::string>;

// True when `log` is a regular file already in `readFiles`, the warning that
// it is read once then added to `warnings`; else a regular file is added.
bool metBefore(ReadFiles& readFiles, const OpenedLog& log, std::vector<std::string>& warnings) {
  struct stat st {};
  if (::fstat(log.file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto [first, added] = readFiles.try_emplace(std::pair(st.st_dev, st.st_ino), log.shown);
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
  HourgraphReading result;
  result.passedOver = std::move(plan.passedOver);
  result.folders = plan.folders;
  board_logs::ReadOptions readOptions;
  readOptions.utc = options.utc;
  ReadState state;
  board_logs::ReadStats stats;
  std::array<DateSpan, std::size(kSynchronetSourceNames)> synchronetSpans{};  // by SynchronetSource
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
      log = openAndRecognise(planned);
    } catch (const base::Failure& failure) {
      const std::string damage = damageOf(failure);
      result.warnings.push_back("hourgraph: " + damage + "; passed over");
      result.passedOver.push_back(damage);
      continue;
    }
    if (metBefore(readFiles, log, result.warnings)) {
      callers_log::closeLog(log.file);
      continue;
    }
    LogReport report{log.shown, log.format, 0, log.gzip != nullptr};
    if (!log.format) {
      ++result.emptyLogs;
      result.logs.push_back(std::move(report));
      continue;
    }
    ++result.logsOfFormat[static_cast<std::size_t>(*log.format)];
    format = formatName(*log.format);
    const bool callers = isCallersLog(*log.format);
    const std::int64_t futureBefore = future;
    base::ByteSource input;
    input.fd = log.file.fd;
    input.gzip = log.gzip.get();
    input.head = log.head;
    std::optional<history::SourceFile> file;  // a plain regular file read from its start
    if (!log.gzip) {
      const off_t at = ::lseek(log.file.fd, 0, SEEK_CUR);
      const std::uint64_t start = at >= 0 ? static_cast<std::uint64_t>(at) - log.head.size() : 0;
      if (at >= 0) {
        if (const auto end = endOfWholeLines(log.file.fd, start, callers, log.shown)) {
          input.head = {};
          input.positioned = true;
          input.offset = start;
          input.limit = *end;
          struct stat st {};
          if (start == 0 && callsOnOneLine(*log.format) && ::fstat(log.file.fd, &st) == 0)
            file = history::SourceFile{log.file.fd, static_cast<std::int64_t>(st.st_dev),
                                       static_cast<std::int64_t>(st.st_ino), *end};
        }
      }
    }
    board_logs::ReadStats fileStats;  // of the board log's last reading
    // Reads the log from `from` on: the calls found and the lines read.
    const auto readFrom = [&](std::uint64_t from) -> std::pair<std::int64_t, std::int64_t> {
      base::ByteSource part = input;
      if (from > 0) part.offset = from;
      if (callers) {
        callers_log::CallersLogReader reader;
        callers_log::startReading(reader, part);
        records::CallRecord record;
        std::int64_t found = 0;
        while (callers_log::nextRecord(reader, record)) {
          ++found;
          sink(record);
        }
        return {found, reader.lineNumber};
      }
      const SynchronetSource source = formatRow(*log.format).synchronet;
      span = source == SynchronetSource::none ? nullptr : &synchronetSpans[static_cast<std::size_t>(source)];
      board_logs::ReadStats logStats;
      try {
        readCalls(*log.format, part, log.shown, readOptions, state, sink, logStats);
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
      result.warnings.push_back("hourgraph: " + base::quotedName(log.shown) + ": no call found in " + grouped(lines) +
                                (lines == 1 ? " line" : " lines") + "; an unknown version of this format?");
    }
    report.future = future - futureBefore;
    result.logs.push_back(std::move(report));
    callers_log::closeLog(log.file);
  }
  reading.clear();
  // The logins still waiting for their connect lines, each of its format.
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const auto each = static_cast<LogFormat>(i);
    if (isCallersLog(each) || readsAlone(each)) continue;
    format = formatName(each);
    board_logs::finishReading(joinOf(state, each), sink, stats);
  }
  for (std::size_t a = 1; a < synchronetSpans.size(); ++a)
    for (std::size_t b = a + 1; b < synchronetSpans.size(); ++b)
      if (const std::string warning = overlapWarning(static_cast<SynchronetSource>(a), synchronetSpans[a],
                                                     static_cast<SynchronetSource>(b), synchronetSpans[b]);
          !warning.empty())
        result.warnings.push_back(warning);
  result.tally.future = future;
  result.tally.skipped = stats.skipped + future;
  result.latestDay = options.filter.latestDay;
  return result;
}

bool looksLikeALogName(std::string_view name) {
  // Rotations and compression: "node1.log.1.gz", "enigma-bbs.log.2".
  if (name.ends_with(".gz")) name.remove_suffix(3);
  if (name.starts_with("sysop.") && name.size() > 6 && digitsThere(name.substr(6), name.size() - 6))
    return true;  // Mystic's node log before 1.10 A37, sysop.<node>
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size() &&
      digitsThere(name.substr(dot + 1), name.size() - dot - 1))
    name = name.substr(0, dot);
  if (name == "enigma-bbs.log" || name == "logon.jsonl") return true;
  if (name.starts_with("logon.") && name.ends_with(".jsonl"))  // logon.0.jsonl
    return digitsThere(name.substr(6), name.size() - 12) && name.size() > 12;
  if (!name.ends_with(".log")) return false;
  const std::string_view stem = name.substr(0, name.size() - 4);
  if ((stem.size() == 6 || stem.size() == 8) && digitsThere(stem, stem.size())) return true;
  return stem.size() > 4 && stem.starts_with("node") && digitsThere(stem.substr(4), stem.size() - 4);
}

LogPlan planHourgraphLogs(const HourgraphOptions& options, const WarningSink& warn) {
  LogPlan plan;
  for (std::size_t i = 0; i < options.logs.size(); ++i) {
    const std::string& name = options.logs[i];
    if (descriptorOfName(name) < 0) {
      const base::ResolvedPath where = base::resolvePath(name, base::quotedName(name) + ": ");
      if (where.existing && S_ISDIR(where.existing->st_mode)) {
        plan.folders = true;
        planFolder(name, where, options.logFormats[i], plan, warn);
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
  // by SynchronetSource
  std::array<DateSpan, std::size(kSynchronetSourceNames)> synchronetSpans{};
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
  const auto take = [&](std::size_t i, ReadLog& read) {
    reading = plan.logs[i].name;
    std::string damage;  // the calls before it count
    if (read.failure) {
      damage = damageOf(i, read.failure);
      read.failure = nullptr;
      if (!read.counted) {
        result.warnings.push_back("hourgraph: " + damage + "; passed over");
        result.passedOver.push_back(damage);
        callers_log::closeLog(read.log.file);
        return;
      }
    }
    OpenedLog& log = read.log;
    if (metBefore(readFiles, log, result.warnings)) {
      callers_log::closeLog(log.file);
      return;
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
        try {
          std::tie(found, lines) = countCallersLog(log, filtered, total, filteredTally);
        } catch (const base::Failure&) {
          damage = damageOf(i, std::current_exception());
        }
      } else {
        boardLogs = true;
        const SynchronetSource source = formatRow(*log.format).synchronet;
        DateSpan* const logSpan =
            source == SynchronetSource::none ? nullptr : &synchronetSpans[static_cast<std::size_t>(source)];
        board_logs::ReadStats logStats;
        if (acceptCounted(read, state)) {
          addBoardLogPart(read, filtered, total, filteredTally);
          logStats = read.stats;
          if (logSpan != nullptr && read.span.earliest) {
            takeDate(*logSpan, *read.span.earliest);
            takeDate(*logSpan, *read.span.latest);
          }
        } else {
          damage.clear();  // read again here, to meet it again
          span = logSpan;
          base::ByteSource input;
          input.fd = log.file.fd;
          input.gzip = log.gzip.get();
          input.head = log.head;
          try {
            readCalls(*log.format, input, log.shown, readOptions, state, sink, logStats);
          } catch (const base::Failure&) {
            span = nullptr;
            damage = damageOf(i, std::current_exception());
          }
          span = nullptr;
        }
        board_logs::addReadStats(stats, logStats);
        found = logStats.found;
        lines = logStats.lines;
        report.variants = logStats.variants;
      }
      if (!damage.empty()) {
        result.warnings.push_back("hourgraph: " + damage + "; the calls before it counted");
      } else if (found == 0 && lines > 0 && (report.variants & board_logs::kNoCallsByNature) == 0) {
        result.warnings.push_back("hourgraph: " + base::quotedName(log.shown) + ": no call found in " +
                                  grouped(lines) + (lines == 1 ? " line" : " lines") +
                                  "; an unknown version of this format?");
      }
    }
    report.future = future() - futureBefore;
    result.logs.push_back(std::move(report));
    callers_log::closeLog(log.file);
  };
  readLogsInOrder(plan.logs, openAndRecognise, options.filter, readOptions, take);
  reading.clear();
  finishReading(state, sink, stats);
  for (std::size_t a = 1; a < synchronetSpans.size(); ++a)
    for (std::size_t b = a + 1; b < synchronetSpans.size(); ++b)
      if (const std::string warning = overlapWarning(static_cast<SynchronetSource>(a), synchronetSpans[a],
                                                     static_cast<SynchronetSource>(b), synchronetSpans[b]);
          !warning.empty())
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
  std::string text = "hourgraph: " + counted(logs, "log") + (formats.empty() ? std::string() : " (" + formats + ")") + ", " + counted(t.calls, "call") +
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
