/*
 * Renders a tally into the bytes of the requested outputs and delivers them. hourgraphOutputs
 * builds all the bytes in memory first, so a rendering failure comes before any output is touched.
 * writeDirectOutputs then serves streams and devices and hands back the rest, while replaceOutputs
 * puts ordinary files in place as a group. writeGraphToStdout is the separate path for a run that
 * names no output; it shares graphLines with the file outputs, so both draw from the same layout.
 */
#include "app/hourgraph_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/failure.h"
#include "base/quoted_name.h"
#include "base/write_all.h"
#include "console/charset.h"
#include "console/terminal.h"
#include "app/options.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "base/replace_file.h"
#include "graph/svg_graph.h"
#include "graph/tally_json.h"
#include "graph/terminal_graph.h"

namespace app {

namespace {

// The graph's text for the options: board name, PC graphics or ASCII; for
// the logs of board packages with the connection lines.
graph::GraphLines graphLines(const tally::HourTally& tally, const HourgraphOptions& options) {
  // An empty tally stops here, before any layout. The message separates logs without calls from
  // filters that removed them all: with three calls excluded it ends in "left out all 3".
  if (tally.calls == 0) {
    if (tally.excluded > 0)
      throw base::Failure(base::FailureKind::divisionByZero,
                    "no calls to draw: the filters left out all " + std::to_string(tally.excluded));
    throw base::Failure(base::FailureKind::divisionByZero, "no calls to draw");
  }
  RunOptions run;
  const std::string board = trimSpaces(options.board);
  // The layout expects one space on each side, so "  My Board" becomes " My Board ". A name of
  // spaces only trims to nothing and leaves boardName empty, as if --board had not been given.
  if (!board.empty()) run.boardName = " " + board + " ";
  run.pcGraphics = !options.ascii;
  if (tally.boardLogs) return graph::layoutConnectionGraph(tally.table, tally.connections, tally.calls, run);
  return graph::layoutGraph(tally.table, run);
}

void writeStdout(const std::string& bytes) {
  const int err = base::writeAll(STDOUT_FILENO, bytes).error;
  if (err != 0) throw base::Failure(base::FailureKind::ioError, "standard output: " + base::systemErrorText(err));
}

}  // namespace

std::vector<OutputFile> hourgraphOutputs(const tally::HourTally& tally, const HourgraphOptions& options) {
  std::vector<OutputFile> outputs;
  // The layout is made once for up to three graph files, and only when one is wanted. graphLines
  // throws on a tally without calls, so a run asking for JSON alone still succeeds with zero
  // calls.
  if (!options.textFile.empty() || !options.ansiFile.empty() || !options.svgFile.empty()) {
    const graph::GraphLines lines = graphLines(tally, options);
    if (!options.textFile.empty()) outputs.push_back({options.textFile, graph::plainBulletinBytes(lines)});
    if (!options.ansiFile.empty()) outputs.push_back({options.ansiFile, graph::colourBulletinBytes(lines)});
    if (!options.svgFile.empty()) outputs.push_back({options.svgFile, graph::svgGraph(lines)});
  }
  if (!options.jsonFile.empty()) outputs.push_back({options.jsonFile, graph::tallyJson(tally)});
  return outputs;
}

namespace {

// The descriptor a name of standard output or error stands for, else -1.
int standardStreamOf(const std::string& path) {
  // "-" is tested here as a name for output; the same word among the logs means standard input.
  if (path == kStdoutName || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  return -1;
}

void writeDirect(const OutputFile& output, int fd) {
  const int err = base::writeAll(fd, output.bytes).error;
  if (err == 0) return;
  const std::string name = fd == STDOUT_FILENO   ? "standard output"
                           : fd == STDERR_FILENO ? "standard error"
                                                 : base::quotedName(output.path);
  throw base::Failure(base::FailureKind::ioError, name + ": " + base::systemErrorText(err));
}

}  // namespace

bool writtenDirectly(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a character device counts as the device. A name that
  // does not exist yet makes stat fail and is left to be replaced as a file.
  return standardStreamOf(path) >= 0 || (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode));
}

std::vector<OutputFile> writeDirectOutputs(std::vector<OutputFile> outputs) {
  std::vector<OutputFile> files;
  for (OutputFile& output : outputs) {
    if (!writtenDirectly(output.path)) {
      // Moved, not copied, since the bytes may be a whole rendered graph; the order among the
      // remaining files is kept.
      files.push_back(std::move(output));
    } else if (const int fd = standardStreamOf(output.path); fd >= 0) {
      writeDirect(output, fd);
    } else {
      // A device is written, never replaced by a file of that name.
      const int device = open(output.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (device < 0)
        throw base::Failure(base::FailureKind::ioError,
                            "Cannot open " + base::quotedName(output.path) + ": " + base::systemErrorText(errno));
      // The descriptor is a plain int with no owner, so it has to be closed on the failing path as
      // well before the exception goes on.
      try {
        writeDirect(output, device);
      } catch (...) {
        close(device);
        throw;
      }
      close(device);
    }
  }
  return files;
}

void replaceOutputs(const std::vector<OutputFile>& outputs) {
  // Each ReplaceFile lives on the heap, so its address stays the same while the vector grows.
  std::vector<std::unique_ptr<base::ReplaceFile>> files;
  // All files are created before any bytes are written, so an output that cannot be created stops
  // the run early.
  for (const OutputFile& output : outputs) {
    files.push_back(std::make_unique<base::ReplaceFile>());
    base::createReplaceFile(*files.back(), output.path);
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) base::appendBytes(*files[i], outputs[i].bytes);
  // Every file is finished before the first is committed; merging these loops would let a failure
  // on the second file come after the first had been replaced.
  for (auto& file : files) base::finishReplaceFile(*file);
  // These pointers are only borrowed; `files` keeps ownership and must outlive the commit.
  std::vector<base::ReplaceFile*> group;
  for (auto& file : files) group.push_back(file.get());
  base::commitFiles(group);
}

void writeGraphToStdout(const tally::HourTally& tally, const HourgraphOptions& options, bool colours) {
  const graph::GraphLines lines = graphLines(tally, options);
  // `colours` matters only on a terminal; redirected output takes the plain text whatever its
  // value.
  if (isatty(1)) {
    // A dumb terminal takes no escape sequence.
    writeStdout(graph::terminalGraphText(lines, colours && !console::dumbTerminal(), console::terminalCharset()));
  } else {
    writeStdout(graph::plainGraphText(lines));
  }
}

}  // namespace app
