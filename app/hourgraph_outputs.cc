#include "app/hourgraph_outputs.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/failure.h"
#include "base/write_all.h"
#include "app/options.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "base/replace_file.h"
#include "graph/svg_graph.h"
#include "graph/tally_json.h"
#include "graph/terminal_graph.h"
#include "graph/week_bulletin.h"
#include "graph/week_layout.h"

namespace app {

namespace {

// A tally without calls cannot be drawn: a failure saying whether the
// filters left out everything.
void requireCalls(const tally::HourTally& tally) {
  if (tally.calls > 0) return;
  if (tally.excluded > 0)
    throw base::Failure(base::FailureKind::divisionByZero,
                        "no calls to draw: the filters left out all " + std::to_string(tally.excluded));
  throw base::Failure(base::FailureKind::divisionByZero, "no calls to draw");
}

// The drawing settings of the options: the board name, PC graphics or ASCII.
RunOptions drawingSettings(const HourgraphOptions& options) {
  RunOptions run;
  const std::string board = trimSpaces(options.board);
  if (!board.empty()) run.boardName = " " + board + " ";
  run.pcGraphics = !options.ascii;
  return run;
}

// The graph's text for the options; for the logs of board packages with
// the connection lines.
graph::GraphLines graphLines(const tally::HourTally& tally, const HourgraphOptions& options) {
  requireCalls(tally);
  const RunOptions run = drawingSettings(options);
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
  if (!options.textFile.empty() || !options.ansiFile.empty() || !options.svgFile.empty()) {
    const graph::GraphLines lines = graphLines(tally, options);
    if (!options.textFile.empty()) outputs.push_back({options.textFile, graph::plainBulletinBytes(lines)});
    if (!options.ansiFile.empty()) outputs.push_back({options.ansiFile, graph::colourBulletinBytes(lines)});
    if (!options.svgFile.empty()) outputs.push_back({options.svgFile, graph::svgGraph(lines)});
  }
  if (!options.weekTextFile.empty() || !options.weekAnsiFile.empty()) {
    requireCalls(tally);
    const graph::WeekLines week = graph::layoutWeek(tally, drawingSettings(options));
    if (!options.weekTextFile.empty()) outputs.push_back({options.weekTextFile, graph::plainWeekBytes(week)});
    if (!options.weekAnsiFile.empty()) outputs.push_back({options.weekAnsiFile, graph::colourWeekBytes(week)});
  }
  if (!options.jsonFile.empty()) outputs.push_back({options.jsonFile, graph::tallyJson(tally)});
  return outputs;
}

void replaceOutputs(const std::vector<OutputFile>& outputs) {
  std::vector<std::unique_ptr<base::ReplaceFile>> files;
  for (const OutputFile& output : outputs) {
    files.push_back(std::make_unique<base::ReplaceFile>());
    base::createReplaceFile(*files.back(), output.path);
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) base::appendBytes(*files[i], outputs[i].bytes);
  for (auto& file : files) base::finishReplaceFile(*file);
  std::vector<base::ReplaceFile*> group;
  for (auto& file : files) group.push_back(file.get());
  base::commitFiles(group);
}

void writeGraphToStdout(const tally::HourTally& tally, const HourgraphOptions& options, bool colours) {
  const graph::GraphLines lines = graphLines(tally, options);
  if (isatty(1)) {
    writeStdout(graph::terminalGraphText(lines, colours));
  } else {
    writeStdout(graph::plainGraphText(lines));
  }
}

}  // namespace app
