#include "app/hourgraph/log_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/byte_source.h"
#include "base/failure.h"
#include "base/gzip_input.h"
#include "base/log_input.h"
#include "base/quoted_name.h"
#include "base/resolve_path.h"

namespace app {

namespace {

// The name of a log in messages.
std::string shownName(const std::string& name) { return name == "-" ? "standard input" : name; }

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
  head.bytes = base::readHead(fd, kHeadSize, shown);
  if (base::isGzipStart(head.bytes)) {
    gzip = base::gzipReader(fd, head.bytes, shown);
    head.bytes = base::readGzipHead(*gzip, kHeadSize);
  }
  head.whole = head.bytes.size() < kHeadSize;
  if (head.whole || (wanted ? claimsALine(head.bytes, false, *wanted) : recogniseHead(head.bytes, false).decided))
    return head;
  head.bytes += gzip ? base::readGzipHead(*gzip, kRecognitionLimit - kHeadSize)
                     : base::readHead(fd, kRecognitionLimit - kHeadSize, shown);
  head.whole = head.bytes.size() < kRecognitionLimit;
  return head;
}

// "a.log" in folder "logs" is "logs/a.log".
std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// `digits` decimal digits at the start of `text`.
bool digitsThere(std::string_view text, std::size_t digits) {
  if (text.size() < digits) return false;
  for (std::size_t i = 0; i < digits; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The logs of folder `folder` (`where`) into `plan`, in name order.
void planFolder(const std::string& folder, const base::ResolvedPath& where, const std::optional<LogFormat>& wanted,
                LogPlan& plan, const WarningSink& warn) {
  const base::FolderListing listing = base::listFolder(folder, where);
  std::size_t logs = 0;
  for (const std::string& name : listing.names) {
    const std::string path = inFolder(folder, name);
    // Passed over: quietly (named by --verbose), or, for a file that cannot
    // be read and one named like a log (a link too), on standard error too.
    const auto passOver = [&](const std::string& why, bool said) {
      plan.passedOver.push_back(base::quotedName(path) + ": " + why);
      if (said && warn) warn("hourgraph: " + base::quotedName(path) + ": " + why + "; passed over");
    };
    const base::FolderFile file = base::openFolderFile(listing.folder.fd, name);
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

}  // namespace

bool cannotReadOn(const base::Failure& failure) {
  if (failure.detail == "changed while it was read") return false;
  return failure.kind == base::FailureKind::ioError || failure.detail.starts_with("gzip stream");
}

OpenedLog openPlannedLog(const PlannedLog& planned) {
  OpenedLog log;
  base::LogInput& input = log.input;
  input.shown = shownName(planned.name);
  const std::string& shown = input.shown;
  if (planned.inFolder) {
    base::FolderFile file = base::openFolderFileAgain(planned.name);
    if (file.file.fd < 0)
      throw base::Failure(base::FailureKind::ioError, base::quotedName(shown) + ": " + file.why, file.why);
    input.file = std::move(file.file);
  } else {
    input.file = base::openLogOperand(planned.name);
  }
  log.format = planned.format;
  const off_t start = ::lseek(input.file.fd, 0, SEEK_CUR);
  if (log.format) {
    // Known format: only the first two bytes tell whether it is compressed,
    // read where the file allows without moving, else kept as the head;
    // except on a pipe given as a log whose counter tallies the whole file,
    // which stays whole for it.
    if (start < 0 && formatRow(*log.format).talliesWholeFile) return log;
    char magic[2] = {};
    const std::optional<std::size_t> n =
        start >= 0 ? base::readFile(input.file.fd, magic, 2, static_cast<std::uint64_t>(start)) : std::nullopt;
    const std::string first = n ? std::string(magic, *n) : base::readHead(input.file.fd, 2, shown);
    if (base::isGzipStart(first)) {
      input.gzip = base::gzipReader(input.file.fd, n ? std::string() : first, shown);
    } else if (!n) {
      input.head = first;
    }
    return log;
  }
  PlainHead head = plainHead(input.file.fd, shown, input.gzip);
  input.head = std::move(head.bytes);
  log.format = formatOfFile(input.head, head.whole, shown);
  // A plain file that can be read again from where it started goes whole to
  // a counter that tallies the whole file.
  if (!input.gzip && log.format && formatRow(*log.format).talliesWholeFile && start >= 0 &&
      ::lseek(input.file.fd, start, SEEK_SET) == start)
    input.head.clear();
  return log;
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
    if (base::descriptorOfName(name) < 0) {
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

}  // namespace app
