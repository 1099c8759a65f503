#include "graph/week_bulletin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/failure.h"
#include "callers_log/callers_log_reader.h"
#include "graph/bulletin.h"
#include "graph/utf8_text.h"
#include "graph/week_layout.h"
#include "records/call_date.h"
#include "records/hour_tally.h"
#include "testing/files.h"
#include "tests/terminal_session.h"

namespace graph {
namespace {

using testing_support::readFile;

const std::string kFixture = std::string(HOURBAR_SOURCE_DIR) + "/tests/golden/week_bulletin/";

// tests/golden/week_bulletin/CALLERS.LOG read record by record: the week of
// 2025-03-03 (a Monday) with half hours of 14, 12, 11, 8, 7, 4, 3, 2 and 1
// calls, the edges of every shade, and one call of no date.
records::HourTally fixtureTally() {
  callers_log::CallersLogReader reader;
  base::ByteSource source;
  const std::string log = readFile(kFixture + "CALLERS.LOG");
  source.bytes = log;
  callers_log::startReading(reader, source);
  records::HourTally t;
  records::CallRecord record;
  while (callers_log::nextRecord(reader, record)) records::countRecord(t, record);
  return t;
}

GraphSettings boardSettings(bool pcGraphics) {
  GraphSettings settings;
  settings.boardName = " Waypoint BBS ";
  settings.pcGraphics = pcGraphics;
  return settings;
}

// The lines of `bytes`, each of which must end in CR LF.
std::vector<std::string> crlfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at the end";
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A character of a colour line as an ANSI terminal shows it.
struct ShownChar {
  char byte;
  int fg;  // 0-7
  bool bold;
  int bg;  // 0-7, -1 default
};

// Plays one colour line: the SGR sequences it holds (0, 1, 30-37, 40-47, in
// order) and its characters.
std::vector<ShownChar> playColourLine(const std::string& line) {
  std::vector<ShownChar> shown;
  int fg = 7;
  int bg = -1;
  bool bold = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1B') {
      shown.push_back({line[i], fg, bold, bg});
      continue;
    }
    const std::size_t end = line.find('m', i);
    EXPECT_EQ(line[i + 1], '[');
    std::string params = line.substr(i + 2, end - i - 2) + ";";
    for (std::size_t at = 0, next; (next = params.find(';', at)) != std::string::npos; at = next + 1) {
      const int p = std::stoi(params.substr(at, next - at));
      if (p == 0) {
        fg = 7;
        bg = -1;
        bold = false;
      } else if (p == 1) {
        bold = true;
      } else if (p >= 30 && p <= 37) {
        fg = p - 30;
      } else if (p >= 40 && p <= 47) {
        bg = p - 40;
      } else {
        ADD_FAILURE() << "unexpected colour " << p;
      }
    }
    i = end;
  }
  return shown;
}

// The golden week bulletins, in both channels and with ASCII characters.
TEST(WeekBulletin, MatchesTheGoldenFiles) {
  const records::HourTally t = fixtureTally();
  ASSERT_EQ(t.undated, 1);
  for (bool pc : {true, false}) {
    const WeekLines lines = layoutWeek(t, boardSettings(pc));
    const std::string suffix = pc ? "" : "-ASCII";
    EXPECT_EQ(plainWeekBytes(lines), readFile(kFixture + "WEEK" + suffix + ".BBS")) << suffix;
    EXPECT_EQ(colourWeekBytes(lines), readFile(kFixture + "WEEK" + suffix + ".CLR")) << suffix;
  }
}

// The golden files themselves: CR LF lines of 79 characters that fit an
// 80 x 25 screen, the headings centred; the colour copy shows the plain
// copy's characters, each shade in its colour on blue and the rest in bright
// white.
TEST(WeekBulletin, GoldenFilesFitTheScreenAndColourTheShades) {
  for (const std::string suffix : {"", "-ASCII"}) {
    const std::vector<std::string> plain = crlfLines(readFile(kFixture + "WEEK" + suffix + ".BBS"));
    const std::vector<std::string> colour = crlfLines(readFile(kFixture + "WEEK" + suffix + ".CLR"));
    ASSERT_EQ(plain.size(), 18u);
    ASSERT_EQ(colour.size(), 17u);
    EXPECT_EQ(plain[0], "");
    EXPECT_EQ(plain[1], std::string(9, ' ') + "Graph of Waypoint BBS Usage: No. of Calls by Weekday and Time");
    EXPECT_EQ(plain[2], std::string(9, ' ') + "For Period from 03-03-25 to 03-09-25 - Representing 62 Calls");
    const std::string shadesOf = suffix.empty() ? "\xB0\xB1\xB2\xDB" : ".:+#";
    const int colours[4][2] = {{6, 0}, {6, 1}, {7, 1}, {3, 1}};  // cyan, bright cyan, bright white, bright yellow
    for (std::size_t i = 0; i < colour.size(); ++i) {
      const std::string& line = plain[i + 1];
      const std::string text = i < 2 ? framedHeading(line.substr(line.find_first_not_of(' '))) : line;
      EXPECT_EQ(text.size(), 79u) << i;
      EXPECT_EQ(colour[i].substr(0, kWeekWhite.size()), kWeekWhite) << i;
      // Bold first in every sequence that sets it: ANSI renderers such as
      // ansilove take a bold after the colour for the dark colour.
      for (std::size_t at = colour[i].find('\x1B'); at != std::string::npos; at = colour[i].find('\x1B', at + 1)) {
        const std::string sequence = colour[i].substr(at, colour[i].find('m', at) + 1 - at);
        if (sequence.find(";1m") != std::string::npos || sequence.find(";1;") != std::string::npos)
          ADD_FAILURE() << i << ": bold after the colours in " << sequence.substr(1);
      }
      EXPECT_EQ(colour[i].substr(colour[i].size() - kReset.size()), kReset) << i;
      const std::vector<ShownChar> shown = playColourLine(colour[i].substr(0, colour[i].size() - kReset.size()));
      ASSERT_EQ(shown.size(), text.size()) << i;
      // A shade character is a shade in the grid rows (3 to 9) and the legend
      // (the line before the busiest half hour); elsewhere text.
      const bool shaded = (i >= 3 && i <= 9) || i == 14;
      for (std::size_t c = 0; c < text.size(); ++c) {
        EXPECT_EQ(shown[c].byte, text[c]) << i << ":" << c;
        EXPECT_EQ(shown[c].bg, 4) << i << ":" << c;
        if (text[c] == ' ') continue;
        const std::size_t shade = shadesOf.find(text[c]);
        // In the legend a glyph stands before a space and its range.
        const bool inLegend =
            i == 14 && c + 2 < text.size() && text[c + 1] == ' ' && text[c + 2] >= '0' && text[c + 2] <= '9';
        const bool isShade = shaded && shade != std::string::npos && (inLegend || (i != 14 && c >= 3 && c < 74));
        const int fg = isShade ? colours[shade][0] : 7;
        const bool bold = isShade ? colours[shade][1] == 1 : true;
        EXPECT_EQ(shown[c].fg, fg) << i << ":" << c << " '" << text[c] << "'";
        EXPECT_EQ(shown[c].bold, bold) << i << ":" << c;
      }
    }
  }
}

// A tally with the given half hours (weekday, slot, count) on 2025-03-03 onward.
records::HourTally weekOf(const std::vector<std::vector<std::int64_t>>& cells) {
  records::HourTally t;
  const long monday = records::dayNumber({2025, 3, 3});
  for (const auto& cell : cells) {
    t.weekdays[static_cast<std::size_t>(cell[0])][static_cast<std::size_t>(cell[1])] += cell[2];
    t.calls += cell[2];
    t.days[monday + cell[0]] += cell[2];
  }
  t.earliest = records::dateOfDayNumber(t.days.begin()->first);
  t.latest = records::dateOfDayNumber(t.days.rbegin()->first);
  return t;
}

// Every count at the edges of its shade drawn in that shade, in the cell of
// its weekday and half hour (column 4 + 3 x hour, one more for minute 30);
// the legend states the same edges.
TEST(WeekBulletin, ShadesEachCountAtTheEdgesOfItsStep) {
  struct Case {
    std::int64_t count;
    char glyph;
  };
  // Busiest 38: 1-9, 10-19, 20-29, 30-38.
  const std::vector<Case> cases = {{1, '\xB0'},  {9, '\xB0'},  {10, '\xB1'}, {19, '\xB1'},
                                   {20, '\xB2'}, {29, '\xB2'}, {30, '\xDB'}, {38, '\xDB'}};
  std::vector<std::vector<std::int64_t>> cells;
  for (std::size_t i = 0; i < cases.size(); ++i)
    cells.push_back({static_cast<std::int64_t>(i % 7), static_cast<std::int64_t>(5 * i + 1), cases[i].count});
  const WeekLines lines = layoutWeek(weekOf(cells), boardSettings(true));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& row = lines.body[1 + i % 7];
    const std::size_t slot = 5 * i + 1;
    const std::size_t column = 4 + 3 * (slot / 2) + slot % 2;  // counting from 1
    EXPECT_EQ(row[column - 1], cases[i].glyph) << cases[i].count;
    EXPECT_EQ(lines.shades[1 + i % 7][column - 1], cases[i].glyph == '\xB0'   ? '1'
                                                   : cases[i].glyph == '\xB1' ? '2'
                                                   : cases[i].glyph == '\xB2' ? '3'
                                                                              : '4');
  }
  EXPECT_NE(lines.body[12].find("\xB0 1-9   \xB1 10-19   \xB2 20-29   \xDB 30-38"), std::string::npos);
  EXPECT_NE(lines.body[13].find("Busiest half hour: Monday 18:00-18:29, 38 calls"), std::string::npos);

  struct LegendCase {
    std::int64_t busiest;
    std::string legend;
  };
  for (const LegendCase& c : std::vector<LegendCase>{{1, "# 1"},
                                                     {2, "+ 1   # 2"},
                                                     {5, ". 1-2   : 3   + 4   # 5"},
                                                     {6, ". 1   : 2-3   + 4-5   # 6"},
                                                     {38, ". 1-9   : 10-19   + 20-29   # 30-38"},
                                                     {1104, ". 1-249   : 250-499   + 500-749   # 750-1104"}})
    EXPECT_EQ(shadeLegend(c.busiest, false), c.legend) << c.busiest;
}

// Tied busiest half hours are all named, in week order, as many as the
// line holds and then how many more; totals too wide for the column are
// shortened as the graph's labels; a legend too long for the line drops its
// words; a tally with no dated call fails.
TEST(WeekBulletin, TiesLargeCountsAndNoDatedCall) {
  const WeekLines tie = layoutWeek(weekOf({{4, 10, 5}, {2, 30, 5}, {2, 31, 5}, {0, 1, 4}}), boardSettings(false));
  EXPECT_NE(tie.body[13].find("Busiest half hours, 5 calls each: We 15:00, We 15:30 and Fr 05:00"), std::string::npos)
      << tie.body[13];
  EXPECT_EQ(tie.body[3].substr(75), "  10");
  std::vector<std::vector<std::int64_t>> everyCell;
  for (std::int64_t day = 0; day < 7; ++day)
    for (std::int64_t slot = 0; slot < 48; ++slot) everyCell.push_back({day, slot, 1});
  const WeekLines all = layoutWeek(weekOf(everyCell), boardSettings(false));
  EXPECT_EQ(all.body[13], "  Busiest half hours, 1 call each: Mo 00:00, Mo 00:30, Mo 01:00 and 333 more   ");
  EXPECT_EQ(all.body[13].size(), 79u);
  const WeekLines one = layoutWeek(weekOf({{6, 47, 2}, {6, 46, 1}}), boardSettings(false));
  EXPECT_NE(one.body[13].find("Busiest half hour: Sunday 23:30-23:59, 2 calls"), std::string::npos);

  const WeekLines big = layoutWeek(weekOf({{0, 0, 123456}, {0, 1, 1000000}, {6, 47, 1}}), boardSettings(true));
  EXPECT_EQ(big.body[1].substr(75), "  1M");
  EXPECT_EQ(big.body[1].size(), 79u);
  EXPECT_EQ(big.body[7].substr(73), "\xB0    1");
  const std::string legend = big.body[12];
  EXPECT_EQ(legend.find("Calls per half hour"), std::string::npos);
  EXPECT_NE(legend.find("\xB0 1-249999   \xB1 250000-499999   \xB2 500000-749999   \xDB 750000-1000000"),
            std::string::npos);
  EXPECT_NE(big.body[13].find("Monday 00:30-00:59, 1000000 calls"), std::string::npos);
  EXPECT_EQ(big.body.size(), 14u);  // no undated line

  records::HourTally undated;
  undated.calls = 3;
  undated.undated = 3;
  try {
    layoutWeek(undated, boardSettings(true));
    FAIL() << "no failure";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(failure.kind, base::FailureKind::noCalls);
    EXPECT_STREQ(failure.what(), "no call with a readable date to draw by weekday");
  }
}

// The golden colour copy as a caller's ANSI terminal shows it (tmux, 80 x
// 25): the plain copy's lines from the top row, nothing wrapped or scrolled,
// blue under every character, the shades in their colours.
TEST(WeekBulletin, ShowsOnARealTerminalAsThePlainCopyInColour) {
  using testing_support::captureCells;
  using testing_support::captureText;
  using testing_support::cellText;
  using testing_support::shellQuote;
  using testing_support::startSession;
  using testing_support::TerminalCell;
  using testing_support::TerminalSession;
  using testing_support::tmuxAvailable;
  using testing_support::waitForExit;
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed: the real-terminal tests need it";
  const std::vector<std::string> plain = crlfLines(readFile(kFixture + "WEEK.BBS"));
  TerminalSession session;
  startSession(session, kFixture,
               "printf '\\033[H\\033[2J'; iconv -f CP437 -t UTF-8 " + shellQuote(kFixture + "WEEK.CLR"));
  ASSERT_EQ(session.error, "");
  ASSERT_EQ(waitForExit(session), 0);
  const auto text = captureText(session);
  const auto cells = captureCells(session);
  ASSERT_GE(text.size(), 25u);
  constexpr int kBlue = 4;
  const int shadeColours[4] = {6, 14, 15, 11};  // cyan, bright cyan, bright white, bright yellow
  const std::string glyphs[4] = {"\u2591", "\u2592", "\u2593", "\u2588"};
  for (std::size_t r = 0; r + 1 < plain.size(); ++r) {
    const std::string& line = plain[r + 1];
    const std::string want = r < 2 ? framedHeading(line.substr(line.find_first_not_of(' '))) : line;
    EXPECT_EQ(text[r], utf8Text(want) + " ") << "row " << r + 1;
    for (int c = 1; c <= 79; ++c) {
      const TerminalCell& cell = cells[r][static_cast<std::size_t>(c - 1)];
      // Bold shows a normal colour bright, whichever way the terminal reports it.
      const int fg = cell.bold && cell.fg >= 0 && cell.fg < 8 ? cell.fg + 8 : cell.fg;
      EXPECT_EQ(cell.bg, kBlue) << "row " << r + 1 << ", column " << c;
      if (r >= 3 && r <= 9 && c >= 4 && c <= 74) {
        for (int k = 0; k < 4; ++k) {
          if (cell.glyph == glyphs[k]) {
            EXPECT_EQ(fg, shadeColours[k]) << "row " << r + 1 << ", column " << c;
          }
        }
      } else if (cell.glyph != " " && r != 14) {
        EXPECT_EQ(fg, 15) << "row " << r + 1 << ", column " << c;
      }
    }
  }
  EXPECT_EQ(cellText(cells[3], 61, 2), glyphs[3] + glyphs[3]);  // Monday 19:00 and 19:30, the busiest
  EXPECT_EQ(cellText(cells[8], 4, 1), glyphs[0]);               // Saturday 00:00, 3 calls
}

}  // namespace
}  // namespace graph
