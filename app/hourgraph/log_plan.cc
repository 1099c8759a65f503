#include "app/hourgraph/log_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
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

// The first bytes of the plain regular file `fd` of `size` bytes (at most
// kWholeFileLimit), opened just now, looked at for recognition as plainHead
// takes them, read into `input.head` in the memory of `spare`: `looked`
// those bytes and `whole` whether they are all the file, and true, the head
// then all (headIsAll) once readRestOfHead has read the rest; false, the
// file back at its start and `spare` as it was, for a compressed one.
bool lookAtSmallFile(int fd, std::uint64_t size, const std::string& shown, std::string& spare,
                     const std::optional<LogFormat>& wanted, base::LogInput& input, std::string_view& looked,
                     bool& whole) {
  std::string& bytes = input.head;
  bytes = std::move(spare);
  bytes.clear();
  base::readFileUpTo(fd, std::min<std::uint64_t>(size, kHeadSize), bytes, shown);
  if (base::isGzipStart(bytes)) {  // compressed: looked at through zlib from its start
    spare = std::move(bytes);
    bytes.clear();
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      const int err = errno;
      throw base::Failure(base::FailureKind::ioError,
                          base::quotedName(shown) + " cannot be read: " + base::systemErrorText(err));
    }
    return false;
  }
  input.headIsAll = true;
  whole = size < kHeadSize;
  if (!whole && !(wanted ? claimsALine(bytes, false, *wanted) : recogniseHead(bytes, false).decided)) {
    base::readFileUpTo(fd, std::min<std::uint64_t>(size, kRecognitionLimit), bytes, shown);
    whole = size < kRecognitionLimit;
  }
  looked = bytes;
  return true;
}

// A log looked at by lookAtSmallFile: the rest of its bytes after those
// looked at. Should that fail, its reading goes on from the file and meets
// the failure there.
void readRestOfHead(base::LogInput& input, std::uint64_t size) {
  try {
    base::readFileUpTo(input.file.fd, size, input.head, input.shown);
  } catch (const base::Failure&) {
    input.headIsAll = false;
  }
}

// "a.log" in folder "logs" is "logs/a.log".
std::string inFolder(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  if (!folder.empty() && folder.back() != '/') path += '/';
  path += name;
  return path;
}

// `digits` decimal digits at the start of `text`.
bool digitsThere(std::string_view text, std::size_t digits) {
  if (text.size() < digits) return false;
  for (std::size_t i = 0; i < digits; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The entries of folder `folder` (`where`) into `plan`, in name order; false
// when it has none.
bool planFolder(const std::string& folder, const base::ResolvedPath& where, const std::optional<LogFormat>& wanted,
                LogPlan& plan) {
  base::FolderListing listing = base::listFolder(folder, where);
  if (listing.names.empty()) return false;
  auto planned = std::make_shared<PlannedFolder>();
  planned->name = folder;
  planned->descriptor = std::move(listing.folder);
  plan.logs.reserve(plan.logs.size() + listing.names.size());
  for (std::string& name : listing.names) {
    PlannedLog log;
    log.name = inFolder(folder, name);
    log.format = wanted;
    log.inFolder = true;
    log.folder = planned;
    log.entry = std::move(name);
    plan.logs.push_back(std::move(log));
  }
  plan.logs.back().lastOfFolder = true;
  return true;
}

// The directories of file operands a plan holds open at most.
constexpr std::size_t kHeldDirectories = 64;

// The file `info` describes as the outputs' checks compare it.
base::FileId idOf(const struct stat& info) { return base::FileId{info.st_dev, info.st_ino}; }

}  // namespace

bool cannotReadOn(const base::Failure& failure) {
  if (failure.detail == "changed while it was read") return false;
  return failure.kind == base::FailureKind::ioError || failure.detail.starts_with("gzip stream");
}

FolderFileLook lookAtFolderFile(const PlannedLog& planned, LogMemory& memory) {
  std::string& spare = memory.head;
  FolderFileLook look;
  const std::string& path = planned.name;
  const std::string& name = planned.entry;
  const std::optional<LogFormat>& wanted = planned.format;
  // Passed over: quietly (named by --verbose), or, for a file that cannot
  // be read and one named like a log (a link too), on standard error too.
  const auto passOver = [&](const std::string& why, bool said) {
    look.passedOver = base::quotedName(path) + ": " + why;
    if (said) look.warning = "hourgraph: " + base::quotedName(path) + ": " + why + "; passed over";
  };
  try {
    base::FolderFile file = base::openFolderFile(planned.folder->descriptor.fd, name);
    if (file.file.fd < 0) {
      passOver(file.why, file.unreadable || looksLikeALogName(name));
      return look;
    }
    OpenedLog log;
    log.id = idOf(file.info);
    log.regular = true;
    // The bytes looked at: a small plain file's all read at once, the head
    // a view of their start.
    PlainHead head;
    std::string_view looked;
    try {
      const auto size = static_cast<std::uint64_t>(file.info.st_size);
      if (size <= kWholeFileLimit)
        lookAtSmallFile(file.file.fd, size, path, spare, wanted, log.input, looked, head.whole);
      if (!log.input.headIsAll) {
        head = plainHead(file.file.fd, path, log.input.gzip, wanted);
        looked = head.bytes;
      }
    } catch (const base::Failure& failure) {
      if (spare.capacity() < log.input.head.capacity()) spare = std::move(log.input.head);
      if (!cannotReadOn(failure)) throw;
      look.passedOver = base::quotedName(path) + ": " + (failure.detail.empty() ? failure.what() : failure.detail);
      look.warning = "hourgraph: " + std::string(failure.what()) + "; passed over";
      return look;
    }
    // Passed over: the bytes read go back to `spare`.
    const auto giveBack = [&] {
      if (log.input.headIsAll) spare = std::move(log.input.head);
    };
    if (isBlankHead(looked)) {
      giveBack();
      passOver("empty", false);
      return look;
    }
    // With a --format for the folder, a file that holds a line of it is of
    // it, whatever else its lines could be: such a run does not depend on
    // recognition.
    if (wanted && claimsALine(looked, head.whole, *wanted)) {
      log.format = wanted;
    } else {
      const std::optional<LogFormat> format = detectFormat(looked, head.whole);
      if (!format) {
        giveBack();
        passOver("no log hourgraph can read", looksLikeALogName(name));
        return look;
      }
      if (wanted) {
        giveBack();
        passOver("a " + std::string(formatName(*format)) + " log, not " + std::string(formatName(*wanted)),
                 looksLikeALogName(name));
        return look;
      }
      log.format = format;
    }
    log.input.shown = std::move(memory.shown);
    log.input.shown.assign(path);
    log.input.file = std::move(file.file);
    if (log.input.headIsAll) {
      readRestOfHead(log.input, static_cast<std::uint64_t>(file.info.st_size));
    } else {
      log.input.head = std::move(head.bytes);
    }
    // A plain file goes whole to a counter that tallies the whole file, from
    // its start.
    if (!log.input.gzip && formatRow(*log.format).talliesWholeFile) {
      if (::lseek(log.input.file.fd, 0, SEEK_SET) != 0) {
        const int err = errno;
        throw base::Failure(base::FailureKind::ioError,
                            base::quotedName(path) + " cannot be read: " + base::systemErrorText(err),
                            base::systemErrorText(err));
      }
      giveBack();
      log.input.head.clear();
      log.input.headIsAll = false;
    }
    look.log = std::move(log);
  } catch (...) {
    look.failure = std::current_exception();
  }
  return look;
}

bool completeLog(const LogPlan& plan, std::size_t index, const FolderFileLook* look, PlanCompletion& done) {
  const PlannedLog& planned = plan.logs[index];
  if (!planned.inFolder || planned.recognised) return true;
  if (look->failure) std::rethrow_exception(look->failure);
  const bool log = look->passedOver.empty();
  if (log) {
    ++done.logsOfFolder;
  } else {
    done.passedOver.push_back(look->passedOver);
    if (!look->warning.empty() && plan.warn) plan.warn(look->warning);
  }
  if (planned.lastOfFolder) {
    const std::size_t logs = std::exchange(done.logsOfFolder, 0);
    if (logs == 0)
      throw base::Failure(base::FailureKind::invalidArgument,
                          base::quotedName(planned.folder->name) + ": no log hourgraph can read");
  }
  return log;
}

void recogniseFolderLogs(LogPlan& plan) {
  PlanCompletion done;
  std::vector<PlannedLog> logs;
  for (std::size_t i = 0; i < plan.logs.size(); ++i) {
    PlannedLog& planned = plan.logs[i];
    if (!planned.inFolder || planned.recognised) {
      logs.push_back(std::move(planned));
      continue;
    }
    LogMemory memory;
    FolderFileLook look = lookAtFolderFile(planned, memory);
    const bool log = completeLog(plan, i, &look, done);
    if (log) {
      planned.format = look.log->format;
      planned.id = look.log->id;
      planned.recognised = true;
      logs.push_back(std::move(planned));
    }
  }
  plan.logs = std::move(logs);
  for (std::string& passed : done.passedOver) plan.passedOver.push_back(std::move(passed));
  if (plan.failure) std::rethrow_exception(std::exchange(plan.failure, nullptr));
}

OpenedLog openPlannedLog(const PlannedLog& planned, LogMemory* memory) {
  OpenedLog log;
  base::LogInput& input = log.input;
  if (memory != nullptr) input.shown = std::move(memory->shown);
  input.shown.assign(planned.name == "-" ? std::string_view("standard input") : std::string_view(planned.name));
  const std::string& shown = input.shown;
  if (planned.inFolder) {
    base::FolderFile file = base::openFolderFile(planned.folder->descriptor.fd, planned.entry);
    if (file.file.fd < 0)
      throw base::Failure(base::FailureKind::ioError, base::quotedName(shown) + ": " + file.why, file.why);
    input.file = std::move(file.file);
    log.id = idOf(file.info);
    log.regular = true;
  } else {
    struct stat info {};
    bool known = false;
    if (planned.where) {
      input.file = base::openResolvedLog(*planned.where, {base::quotedName(planned.name), true}, &info);
      known = true;
    } else {
      input.file = base::openLogOperand(planned.name);
      known = ::fstat(input.file.fd, &info) == 0;
    }
    if (known) {
      log.id = idOf(info);
      log.regular = S_ISREG(info.st_mode);
      if (log.regular) log.size = static_cast<std::uint64_t>(info.st_size);
    }
  }
  log.format = planned.format;
  // A file opened just now by its name stands at its start.
  const off_t start = planned.where || planned.inFolder ? 0 : ::lseek(input.file.fd, 0, SEEK_CUR);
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
  // A small regular file just opened by its name is read whole at once.
  std::string_view looked;
  bool whole = false;
  if (memory != nullptr && log.regular && planned.where && start == 0 && log.size <= kWholeFileLimit &&
      lookAtSmallFile(input.file.fd, log.size, shown, memory->head, std::nullopt, input, looked, whole)) {
    log.format = formatOfFile(looked, whole, shown);
    if (log.format && formatRow(*log.format).talliesWholeFile) {
      // Its counter tallies the whole file, from its start.
      if (::lseek(input.file.fd, 0, SEEK_SET) == 0) {
        memory->head = std::move(input.head);
        input.head.clear();
        input.headIsAll = false;
        return log;
      }
    }
    readRestOfHead(input, log.size);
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
  plan.warn = warn;
  // The directory of the file operands before, shared by those in it; the
  // current one, where names without a slash are looked at one by one.
  std::shared_ptr<const base::ResolvedLog> last;
  std::shared_ptr<const base::ResolvedLog> here;
  std::size_t directories = 0;
  // A failure after a folder's files still to be looked at waits for them.
  const auto failed = [&plan]() {
    for (const PlannedLog& log : plan.logs)
      if (log.inFolder && !log.recognised) {
        plan.failure = std::current_exception();
        return;
      }
    throw;
  };
  for (std::size_t i = 0; i < options.logs.size(); ++i) {
    const std::string& name = options.logs[i];
    PlannedLog log;
    log.name = name;
    log.format = options.logFormats[i];
    try {
      const int fd = base::descriptorOfName(name);
      if (fd < 0) {
        // A name without a slash is looked at in the current directory,
        // opened once; any other, and one that is a link or a directory
        // there, resolved in full.
        std::optional<base::ResolvedLog> beside;
        if (name.find('/') == std::string::npos && directories < kHeldDirectories) {
          if (!here) {
            here = std::make_shared<const base::ResolvedLog>(base::currentDirectory());
            ++directories;
          }
          beside = base::resolveBeside(*here, name);
        }
        std::shared_ptr<const base::ResolvedLog> kept;
        if (beside) {
          kept = std::make_shared<const base::ResolvedLog>(std::move(*beside));
        } else {
          base::ResolvedPath where = base::resolvePath(name, base::quotedName(name) + ": ");
          if (where.existing && S_ISDIR(where.existing->st_mode)) {
            plan.folders = true;
            if (!planFolder(name, where, options.logFormats[i], plan))
              throw base::Failure(base::FailureKind::invalidArgument,
                                  base::quotedName(name) + ": no log hourgraph can read");
            continue;
          }
          kept = std::make_shared<const base::ResolvedLog>(base::keepResolved(std::move(where), last.get()));
        }
        if (kept->existing) log.id = idOf(*kept->existing);
        // Past so many directories, a file is resolved again when read, so
        // that the descriptors held stay few.
        if (kept->directory == (here ? here->directory : nullptr) || (last && kept->directory == last->directory)) {
          log.where = std::move(kept);
        } else if (++directories <= kHeldDirectories) {
          last = kept;
          log.where = std::move(kept);
        }
      } else if (name != "-") {
        struct stat info {};
        if (::fstat(fd, &info) == 0) log.id = idOf(info);
      }
    } catch (const base::Failure&) {
      failed();
      break;
    }
    plan.logs.push_back(std::move(log));
  }
  return plan;
}

}  // namespace app
