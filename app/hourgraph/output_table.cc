#include "app/hourgraph/output_table.h"

#include <array>
#include <ctime>
#include <iterator>

#include "app/hourgraph/options.h"
#include "base/failure.h"
#include "base/trim.h"
#include "graph/bulletin.h"
#include "graph/graph_settings.h"
#include "graph/html_page.h"
#include "graph/svg_graph.h"
#include "graph/tally_json.h"
#include "graph/utf8_text.h"
#include "graph/week_bulletin.h"
#include "graph/week_layout.h"

namespace app {

namespace {

// A tally without calls cannot be drawn: a failure saying whether the
// filters left out everything, or every record was dated after tomorrow.
void requireCalls(const records::HourTally& tally) {
  if (tally.calls > 0) return;
  if (tally.excluded > 0)
    throw base::Failure(base::FailureKind::noCalls,
                        "no calls to draw: the filters left out all " + std::to_string(tally.excluded));
  if (tally.future > 0)
    throw base::Failure(base::FailureKind::noCalls, "no calls to draw: every record is dated after tomorrow (" +
                                                        std::to_string(tally.future) +
                                                        (tally.future == 1 ? " record)" : " records)"));
  throw base::Failure(base::FailureKind::noCalls, "no calls to draw");
}

// The drawing settings of the options: the board name, PC graphics or ASCII.
graph::GraphSettings drawingSettings(const HourgraphOptions& options) {
  graph::GraphSettings run;
  // The name is UTF-8; the graph's lines are code page 437.
  const std::string board(base::trimSpaces(graph::cp437Shown(options.board)));
  if (!board.empty()) run.boardName = " " + board + " ";
  run.pcGraphics = !options.ascii;
  return run;
}

// The board's name as the web page and the SVG files show it.
std::string webBoard(const HourgraphOptions& options) {
  return std::string(base::trimSpaces(graph::utf8Shown(options.board)));
}

// The week's text; a tally without a call of readable date is a failure.
graph::WeekLines weekLines(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::layoutWeek(tally, drawingSettings(options));
}

std::string plainBulletin(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::plainBulletinBytes(graphLines(tally, options));
}

std::string colourBulletin(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::colourBulletinBytes(graphLines(tally, options));
}

std::string countsJson(const records::HourTally& tally, const HourgraphOptions&) { return graph::tallyJson(tally); }

std::string graphSvg(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::svgGraph(graphLines(tally, options), tally);
}

std::string plainWeek(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::plainWeekBytes(weekLines(tally, options));
}

std::string colourWeek(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::colourWeekBytes(weekLines(tally, options));
}

std::string weekSvg(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::svgWeek(tally, graph::webTitle(webBoard(options), "weekday and half hour"), graph::periodText(tally));
}

std::string webPage(const records::HourTally& tally, const HourgraphOptions& options) {
  return graph::htmlPage(tally, webBoard(options), std::time(nullptr));
}

// A new output is its writer above and its row here, last in both orders
// unless it has a reason to come before others.
constexpr OutputRow kOutputRows[] = {
    {.name = "text",
     .help = "the plain bulletin (code page 437, CR LF)",
     .write = plainBulletin,
     .checkedAt = 0,
     .writtenAt = 0},
    {.name = "ansi", .help = "the ANSI colour bulletin", .write = colourBulletin, .checkedAt = 1, .writtenAt = 1},
    {.name = "json",
     .help = "the counts as JSON",
     .write = countsJson,
     .needsCalls = false,
     .checkedAt = 2,
     .writtenAt = 7},
    {.name = "svg", .help = "the graph as an SVG image", .write = graphSvg, .checkedAt = 3, .writtenAt = 2},
    {.name = "week-text",
     .help = "the week bulletin: calls by weekday and half hour",
     .write = plainWeek,
     .checkedAt = 6,
     .writtenAt = 5},
    {.name = "week-ansi", .help = "the ANSI colour week bulletin", .write = colourWeek, .checkedAt = 7, .writtenAt = 6},
    {.name = "svg-week",
     .help = "the calls by weekday and half hour as an SVG heat map",
     .write = weekSvg,
     .checkedAt = 4,
     .writtenAt = 4},
    {.name = "html",
     .help = "a web page: the graph, the week, the days, the speeds",
     .write = webPage,
     .checkedAt = 5,
     .writtenAt = 3},
};

constexpr std::size_t kOutputCount = std::size(kOutputRows);

// The rows' indices ordered by `place`, which must give each row its own
// place from 0 up (the build fails otherwise).
constexpr std::array<std::size_t, kOutputCount> orderBy(std::size_t OutputRow::*place) {
  std::array<std::size_t, kOutputCount> order{};
  std::array<bool, kOutputCount> taken{};
  for (std::size_t i = 0; i < kOutputCount; ++i) {
    const std::size_t at = kOutputRows[i].*place;
    if (at >= kOutputCount || taken[at]) throw "two outputs in one place, or a place past the last";
    taken[at] = true;
    order[at] = i;
  }
  return order;
}

constexpr std::array<std::size_t, kOutputCount> kCheckOrder = orderBy(&OutputRow::checkedAt);
constexpr std::array<std::size_t, kOutputCount> kWriteOrder = orderBy(&OutputRow::writtenAt);

}  // namespace

std::span<const OutputRow> outputRows() { return kOutputRows; }

std::span<const std::size_t> outputsInCheckOrder() { return kCheckOrder; }

std::span<const std::size_t> outputsInWriteOrder() { return kWriteOrder; }

std::string outputBytes(const OutputRow& row, const records::HourTally& tally, const HourgraphOptions& options) {
  if (row.needsCalls) requireCalls(tally);
  return row.write(tally, options);
}

std::optional<std::size_t> outputOfName(std::string_view name) {
  for (std::size_t i = 0; i < kOutputCount; ++i)
    if (kOutputRows[i].name == name) return i;
  return std::nullopt;
}

OutputFiles noOutputFiles() { return OutputFiles(kOutputCount); }

graph::GraphLines graphLines(const records::HourTally& tally, const HourgraphOptions& options) {
  requireCalls(tally);
  const graph::GraphSettings run = drawingSettings(options);
  if (tally.boardLogs) return graph::layoutConnectionGraph(tally.table, tally.connections, tally.calls, run);
  return graph::layoutGraph(tally.table, run);
}

}  // namespace app
