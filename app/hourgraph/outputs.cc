/*
 * Turns the named outputs into bytes and gets them to their streams, devices or files, refusing
 * beforehand an output that would land on a log being read or on another output's file. Names are
 * resolved first, by resolveOutputs() and then resolveHistory(), which needs the targets of the
 * former. hourgraphOutputs() draws the bytes in memory, writeDirectOutputs() sends out what goes
 * to a stream or device and hands back the rest, and replaceOutputs() puts that rest in place as
 * one group. The steps share the OutputTarget list and find an output's target by its path as the
 * options spell it.
 */
#include "app/hourgraph/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "app/hourgraph/output_table.h"
#include "app/output_group.h"
#include "base/failure.h"
#include "base/quoted_name.h"
#include "base/replace_file.h"
#include "base/write_all.h"
#include "console/charset.h"
#include "console/terminal.h"
#include "graph/layout.h"
#include "graph/terminal_graph.h"

namespace app {

void writeStdout(const std::string& bytes) {
  // writeAll() gives back an error number, 0 for success, which becomes a failure here; bytes that
  // went out before the error stay written.
  const int err = base::writeAll(STDOUT_FILENO, bytes).error;
  if (err != 0) throw base::Failure(base::FailureKind::ioError, "standard output: " + base::systemErrorText(err));
}

std::vector<OutputFile> hourgraphOutputs(const records::HourTally& tally, const HourgraphOptions& options) {
  std::vector<OutputFile> outputs;
  for (const std::size_t row : outputsInWriteOrder()) {
    const std::string& file = options.outputFiles.at(row);
    if (!file.empty()) outputs.push_back({file, outputBytes(outputRows()[row], tally, options)});
  }
  return outputs;
}

namespace {

// The descriptor a name of standard output or error stands for, else -1.
int standardStreamOf(const std::string& path) {
  // Compared by spelling, so these names use the descriptor already open instead of being resolved
  // as paths.
  if (path == kStdoutName || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  return -1;
}

void writeDirect(const OutputFile& output, int fd) {
  const int err = base::writeAll(fd, output.bytes).error;
  if (err == 0) return;
  // The message goes by the descriptor first, so an output named "-" is reported as standard
  // output and not by its path.
  const std::string name = fd == STDOUT_FILENO   ? "standard output"
                           : fd == STDERR_FILENO ? "standard error"
                                                 : base::quotedName(output.path);
  throw base::Failure(base::FailureKind::ioError, name + ": " + base::systemErrorText(err));
}

// The file a log name reads, and how a message names it; standard input only
// when it is a regular file (a pipe or terminal can be no output).
struct ReadFile {
  base::FileId id;
  std::string shown;
};

std::vector<ReadFile> filesRead(const std::vector<std::string>& logs) {
  std::vector<ReadFile> files;
  for (const std::string& log : logs) {
    if (log == "-") {
      struct stat info {};
      // A log is known by device and inode, not by name, so another link or spelling of the same
      // file is still recognised.
      if (fstat(0, &info) == 0 && S_ISREG(info.st_mode))
        files.push_back({{info.st_dev, info.st_ino}, "standard input"});
    } else if (const auto id = base::fileIdOfPath(log)) {
      // A log without an id is left out of the list, so no output is compared with it.
      files.push_back({*id, "the log " + base::quotedName(log)});
    }
  }
  return files;
}

std::string shownOutput(const OutputTarget& target) { return target.option + "=" + base::quotedName(target.path); }

}  // namespace

std::vector<OutputFile> writeDirectOutputs(const std::vector<OutputTarget>& targets, std::vector<OutputFile> outputs) {
  std::vector<OutputFile> files;
  for (OutputFile& output : outputs) {
    const OutputTarget* found = nullptr;
    for (const OutputTarget& target : targets)
      if (target.path == output.path) found = &target;
    // An ordinary file, or an output without a target, is passed on untouched; replaceOutputs()
    // reports the one without a target.
    if (found == nullptr || (found->stream < 0 && !found->device)) {
      files.push_back(std::move(output));
    } else if (found->stream >= 0) {
      writeDirect(output, found->stream);
    } else {
      // A device is written, never replaced by a file of that name: the one
      // resolved, opened from its directory.
      const base::ResolvedPath& where = *found->device;
      const auto cannotOpen = [&](const std::string& reason) {
        throw base::Failure(base::FailureKind::ioError, "Cannot open " + base::quotedName(output.path) + ": " + reason);
      };
      // O_NOFOLLOW refuses a symbolic link put in the device's place since it was resolved, and
      // O_NOCTTY keeps a terminal opened here from becoming the controlling one.
      const int device = base::openInDirectory(where.dirFd, where.base, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (device < 0) cannotOpen(base::systemErrorText(errno));
      try {
        struct stat info {};
        if (fstat(device, &info) != 0) cannotOpen(base::systemErrorText(errno));
        // The opened descriptor is compared with what resolveOutputs() saw, by device number,
        // inode and file system, before a byte is written.
        if (!S_ISCHR(info.st_mode) || info.st_rdev != where.existing->st_rdev ||
            info.st_ino != where.existing->st_ino || info.st_dev != where.existing->st_dev)
          cannotOpen("no longer the device it was when checked");
        writeDirect(output, device);
      } catch (...) {
        // Both cannotOpen() and writeDirect() throw while the descriptor is open, so it is closed
        // here before the failure goes on.
        close(device);
        throw;
      }
      close(device);
    }
  }
  return files;
}

// Each named output, those of the periods included, gets exactly one of a stream, a device or a
// file to replace; the later steps choose their way of writing by which one is set.
std::vector<OutputTarget> resolveOutputs(const HourgraphOptions& options, const std::vector<std::string>& logs) {
  std::vector<OutputTarget> targets;
  for (const auto& [option, path] : outputOptions(options)) {
    if (path->empty()) continue;
    OutputTarget target;
    target.option = std::string("--") + option->name;
    target.path = *path;
    target.stream = standardStreamOf(*path);
    if (target.stream < 0) {
      base::ResolvedPath where = base::resolveOutputPath(*path);
      if (where.existing && S_ISCHR(where.existing->st_mode)) {  // written as it is, not replaced
        target.device = std::make_unique<base::ResolvedPath>(std::move(where));
      } else {
        target.file = std::make_unique<base::ReplaceFile>();
        // The path resolved above is moved on, so the test for a device and the replacement rest
        // on the same resolution.
        base::resolveReplaceFile(*target.file, *path, std::move(where));
      }
    }
    targets.push_back(std::move(target));
  }
  const std::vector<ReadFile> read = filesRead(logs);
  // Standard output and error when an output goes there: a log they stand
  // for (`1<>CALLERS.LOG`, `>>CALLERS.LOG`) is never written over.
  std::vector<std::pair<int, std::string>> streams;
  if (graphOnStdout(options)) streams.emplace_back(STDOUT_FILENO, "standard output");
  for (const OutputTarget& target : targets)
    if (target.stream >= 0)
      streams.emplace_back(target.stream, target.stream == STDOUT_FILENO ? "standard output" : "standard error");
  for (const auto& [fd, shown] : streams) {
    struct stat info {};
    // A terminal, pipe or closed descriptor cannot be the regular file of a log, so it is passed
    // over.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    for (const ReadFile& log : read)
      if (log.id.device == info.st_dev && log.id.inode == info.st_ino)
        throw base::Failure(base::FailureKind::usage, shown + " is the same file as " + log.shown);
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].file) continue;
    for (const ReadFile& log : read)
      if (base::replacesFile(*targets[i].file, log.id))
        throw base::Failure(base::FailureKind::usage, shownOutput(targets[i]) + " is the same file as " + log.shown);
    // Each pair is compared once, the earlier target named first. Targets stand in check order, so
    // --json=x --text=x is reported with --text before --json.
    for (std::size_t j = 0; j < i; ++j)
      if (targets[j].file && base::sameTarget(*targets[j].file, *targets[i].file))
        throw base::Failure(base::FailureKind::usage,
                            shownOutput(targets[j]) + " and " + shownOutput(targets[i]) + " are the same file");
  }
  return targets;
}

std::unique_ptr<base::ReplaceFile> resolveHistory(const HourgraphOptions& options, const std::vector<std::string>& logs,
                                                  const std::vector<OutputTarget>& targets) {
  auto history = std::make_unique<base::ReplaceFile>();
  base::resolveReplaceFile(*history, options.historyFile);
  const std::string shown = "--history=" + base::quotedName(options.historyFile);
  for (const ReadFile& log : filesRead(logs))
    if (base::replacesFile(*history, log.id))
      throw base::Failure(base::FailureKind::usage, shown + " is the same file as " + log.shown);
  for (const OutputTarget& target : targets)
    if (target.file && base::sameTarget(*target.file, *history))
      throw base::Failure(base::FailureKind::usage, shownOutput(target) + " and " + shown + " are the same file");
  // Both streams are compared even when no output goes to them, since messages or a redirected
  // graph could share the history's file.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && base::replacesFile(*history, {info.st_dev, info.st_ino}))
      throw base::Failure(base::FailureKind::usage, shown + " is the same file as " +
                                                        (fd == STDOUT_FILENO ? "standard output" : "standard error"));
  }
  return history;
}

void replaceOutputs(std::vector<OutputTarget>& targets, const std::vector<OutputFile>& outputs,
                    int lockTimeoutSeconds) {
  // These pointers are borrowed from `targets`, which keeps ownership through the commit.
  std::vector<base::ReplaceFile*> group;
  for (const OutputFile& output : outputs) {
    OutputTarget* found = nullptr;
    for (OutputTarget& target : targets)
      if (target.file && target.path == output.path) found = &target;
    // Every output was resolved beforehand; one that was not is never dropped unheard.
    if (!found) throw base::Failure(base::FailureKind::ioError, "Cannot create " + base::quotedName(output.path));
    // All temporary files are created and filled before the group is committed, so a failure on
    // the third output, say, comes before the first two are committed.
    base::createTemporaryFile(*found->file);
    base::appendBytes(*found->file, output.bytes);
    group.push_back(found->file.get());
  }
  commitOutputGroup(group, lockTimeoutSeconds);
}

void writeGraphToStdout(const records::HourTally& tally, const HourgraphOptions& options, bool colours) {
  // Laid out before the terminal is looked at: a tally without calls throws here, with nothing yet
  // written.
  const graph::GraphLines lines = graphLines(tally, options);
  if (isatty(1)) {
    // A dumb terminal takes no escape sequence.
    writeStdout(graph::terminalGraphText(lines, colours && !console::dumbTerminal(), console::terminalCharset()));
  } else {
    // Redirected output takes the plain text whatever `colours` says.
    writeStdout(graph::plainGraphText(lines));
  }
}

}  // namespace app
