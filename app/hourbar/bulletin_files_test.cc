#include "app/hourbar/bulletin_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "console/screen.h"
#include "graph/layout.h"
#include "tests/call_fixtures.h"
#include "tests/process.h"

namespace app {
namespace {

using graph::GraphLines;
using graph::GraphSettings;
using graph::layoutGraph;
using testing_support::fileExists;
using testing_support::listDirectory;
using testing_support::oneCallTally;
using testing_support::readFile;
using testing_support::runHourbar;
using testing_support::RunRequest;
using testing_support::stopLine;
using testing_support::TempDir;
using testing_support::writeFile;

using Names = std::vector<std::string>;

const std::string kGolden = std::string(HOURBAR_SOURCE_DIR) + "/tests/golden/";

// The golden file `name` of the fixture directory `fixture` under tests/golden/.
std::string golden(const std::string& fixture, const std::string& name) {
  return readFile(kGolden + fixture + "/" + name);
}

// Expects the pair BULLET1.BBS and BULLET1.CLR in `dir` to be the golden pair
// of `fixture`; `context` names the case in a failure.
void expectGoldenPair(const TempDir& dir, const std::string& fixture, const std::string& context) {
  EXPECT_EQ(readFile(dir.file("BULLET1.BBS")), golden(fixture, "BULLET1.BBS")) << context;
  EXPECT_EQ(readFile(dir.file("BULLET1.CLR")), golden(fixture, "BULLET1.CLR")) << context;
}

// ---------------------------------------------------------------------------
// The tallies of the fixture logs under tests/golden/, built by hand.

// week/CALLERS.LOG: 18 calls over a week, one at 14400 baud.
records::CallTally weekTally() {
  records::CallTally t;
  t.firstHalf[0] = 1;
  t.secondHalf[0] = 1;
  t.firstHalf[7] = 1;
  t.firstHalf[8] = 1;
  t.secondHalf[8] = 1;
  t.firstHalf[9] = 1;
  t.firstHalf[12] = 4;
  t.secondHalf[12] = 1;
  t.secondHalf[18] = 1;
  t.firstHalf[19] = 2;
  t.secondHalf[21] = 2;
  t.firstHalf[23] = 1;
  t.secondHalf[23] = 1;
  t.peak = 4;
  t.speedCounts = {2, 3, 7, 1, 3, 1};
  t.firstDate = "03-01-94";
  t.lastDate = "03-07-94";
  return t;
}

// long_board/CALLERS.LOG: 11 calls at 20:00-20:20, 5 at 06:35-06:39, one at 03:15.
records::CallTally longBoardTally() {
  records::CallTally t;
  t.firstHalf[20] = 11;
  t.secondHalf[6] = 5;
  t.firstHalf[3] = 1;
  t.peak = 12;
  t.speedCounts = {1, 0, 5, 0, 11, 0};
  t.firstDate = "11-20-95";
  t.lastDate = "11-22-95";
  return t;
}

const std::string kLongBoard = "THE MIDNIGHT LIGHTHOUSE BULLETIN BOARD SYSTEM";

// The expected files were checked column by column against the fixture logs:
// - .BBS: line 1 empty; the title starting in column 40 - length/2 (one_call
//   22, week 16, long_board 1 as its 82 characters leave no room) and the
//   period likewise (one_call 11, week 10, long_board 10), nothing after them;
//   bar rows: labels in columns 1-3 of rows 15/10/5 only (2/1/0, 4/2/1,
//   12/8/4), column 4 a space, column 5 the axis (179 or "!"), every bar in
//   column 7 + 3h (first half) or 8 + 3h (second half) of its hour h with the
//   height floor(count x 15/peak) (one_call: column 49, rows 1-7; week: column
//   43 rows 1-15, columns 64 and 71 rows 1-7, columns 7, 8, 28, 31, 32, 34, 44,
//   62, 76, 77 rows 1-3; long_board: column 67 rows 1-13, column 26 rows 1-6,
//   column 16 row 1), the gaps 6 + 3h and columns 78-79 spaces; the axis line
//   (column 5 corner 192 and 196 to column 77, or "-" from column 5 to 77);
//   the hour digits under columns 7 + 3h (and 8 + 3h from hour 10); the
//   caption in columns 25-55; the speed texts ending in columns 35, 50, 66 and
//   the counts right-justified in columns 39-43, 54-58 and 70-74, the second
//   speed line present for week and long_board only; every body line 79
//   characters; every line ending CR LF; no byte 26.
// - .CLR: no empty first line; every line White + text + Reset + CR LF; the
//   headings framed in 79 (one_call 21 + 36 + 22 and 10 + 59 + 10, week
//   15 + 49 + 15 and 9 + 60 + 10, long_board's period 9 + 60 + 10) but for the
//   82-character long_board title, written unframed; in the body each bar
//   byte as Yellow, bar, White, and nothing else changed.
struct GoldenCase {
  std::string directory;          // under tests/golden/
  std::vector<std::string> args;  // the command line of the run
  records::CallTally tally;
  GraphSettings options;
};

std::vector<GoldenCase> goldenCases() {
  GraphSettings oneCall;
  oneCall.bulletinName = "BULLET1";
  oneCall.colourBulletin = true;
  oneCall.pcGraphics = true;
  GraphSettings week = oneCall;
  week.boardName = " WAYPOINT BBS ";
  GraphSettings longBoard = oneCall;
  longBoard.pcGraphics = false;
  longBoard.boardName = " " + kLongBoard + " ";
  return {
      {"one_call", {"/B", "BULLET1", "/C", "/P"}, oneCallTally(), oneCall},
      {"week", {"/B", "BULLET1", "/N", "Waypoint", "BBS", "/C", "/P"}, weekTally(), week},
      {"long_board",
       {"/c", "/n", "The", "Midnight", "Lighthouse", "Bulletin", "Board", "System", "/b", "bullet1"},
       longBoardTally(),
       longBoard},
  };
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

TEST(Bulletin, WriterMatchesGoldenFiles) {
  for (const GoldenCase& c : goldenCases()) {
    TempDir dir;
    GraphSettings options = c.options;
    options.bulletinName = dir.file("BULLET1");
    console::Console console;
    writeGraph(c.tally, options, console);
    expectGoldenPair(dir, c.directory, "fixture: " + c.directory);
    EXPECT_EQ(listDirectory(dir.path), (Names{"BULLET1.BBS", "BULLET1.CLR"}));
  }
}

// The golden files themselves: line counts, line ends, prefixes and widths.
TEST(Bulletin, GoldenFilesHaveTheirShape) {
  for (const GoldenCase& c : goldenCases()) {
    const std::string plain = golden(c.directory, "BULLET1.BBS");
    const std::string colour = golden(c.directory, "BULLET1.CLR");
    ASSERT_FALSE(plain.empty()) << c.directory;
    EXPECT_EQ(plain.find('\x1A'), std::string::npos) << c.directory;
    EXPECT_EQ(colour.find('\x1A'), std::string::npos) << c.directory;
    std::vector<std::string> plainLines;
    std::vector<std::string> colourLines;
    for (auto [text, lines] : {std::pair{&plain, &plainLines}, std::pair{&colour, &colourLines}}) {
      std::size_t start = 0;
      while (start < text->size()) {
        const std::size_t end = text->find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << c.directory << ": last line without CR LF";
        lines->push_back(text->substr(start, end - start));
        start = end + 2;
      }
    }
    const bool fastCalls = c.tally.speedCounts[3] != 0 || c.tally.speedCounts[4] != 0 || c.tally.speedCounts[5] != 0;
    const std::size_t bodyLines = fastCalls ? 20 : 19;
    ASSERT_EQ(plainLines.size(), 3 + bodyLines) << c.directory;
    ASSERT_EQ(colourLines.size(), 2 + bodyLines) << c.directory;
    EXPECT_EQ(plainLines[0], "") << c.directory;
    for (std::size_t i = 3; i < plainLines.size(); ++i)
      EXPECT_EQ(plainLines[i].size(), 79u) << c.directory << " line " << i + 1;
    for (const auto& line : colourLines) {
      EXPECT_EQ(line.substr(0, 10), "\x1B[37;44;1m") << c.directory;
      EXPECT_EQ(line.substr(line.size() - 10), "\x1B[37;44;0m") << c.directory;
    }
  }
}

// ---------------------------------------------------------------------------
// Screen mode, on the console model.

TEST(Bulletin, ScreenModeFromRowOne) {
  console::Console console;
  console::setColour(console.screen, 14, 1);
  console::locate(console.screen, 20, 1);
  console::print(console.screen, "left over from the title panel");
  GraphSettings options;
  options.screenOnly = true;
  options.pcGraphics = true;
  writeGraph(oneCallTally(), options, console);
  const GraphLines lines = layoutGraph(oneCallTally(), options);

  const auto row = [&](int r) { return console::rowText(console.screen, r); };
  const auto padded = [](const std::string& text) { return text + std::string(80 - text.size(), ' '); };
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(row(2), padded(std::string(21, ' ') + "Graph of Usage: No. of Calls vs Time"));
  EXPECT_EQ(row(3), padded(std::string(10, ' ') + lines.period));
  for (std::size_t i = 0; i < lines.body.size(); ++i)
    EXPECT_EQ(row(4 + static_cast<int>(i)), padded(lines.body[i])) << "body line " << i + 1;
  for (int r = 4 + static_cast<int>(lines.body.size()); r <= 25; ++r)
    EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
  EXPECT_EQ(console.screen.row, 23);
  EXPECT_EQ(console.screen.column, 1);
  // Bar row 1 stands on screen row 18; hour 14's first bar in column 49, in
  // the colours in force like everything else.
  const console::Cell& bar = console::cellAt(console.screen, 18, 49);
  EXPECT_EQ(bar.ch, 0xDB);
  EXPECT_EQ(bar.fg, 14);
  EXPECT_EQ(bar.bg, 1);
  EXPECT_EQ(console::cellAt(console.screen, 2, 22).fg, 14);
  EXPECT_EQ(console::cellAt(console.screen, 1, 1).bg, 1);
}

TEST(Bulletin, ScreenModeWithoutCallsClearsThenFails) {
  console::Console console;
  console::print(console.screen, "title panel");
  GraphSettings options;
  options.screenOnly = true;
  EXPECT_THROW(writeGraph(records::CallTally{}, options, console), base::Failure);
  EXPECT_EQ(console::rowText(console.screen, 1), std::string(80, ' '));
  EXPECT_EQ(console.screen.row, 1);
}

TEST(Bulletin, FileModeWithoutCallsLeavesOldFiles) {
  TempDir dir;
  writeFile(dir.file("B.BBS"), "old plain");
  GraphSettings options;
  options.bulletinName = dir.file("B");
  options.colourBulletin = true;
  console::Console console;
  try {
    writeGraph(records::CallTally{}, options, console);
    FAIL() << "no failure";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(failure.kind, base::FailureKind::noCalls);
    EXPECT_STREQ(failure.what(), "No calls found in CALLERS.LOG");
  }
  EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"});
  EXPECT_EQ(readFile(dir.file("B.BBS")), "old plain");
}

TEST(Bulletin, NameThatCannotBeCreatedFailsBeforeTheLayout) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("B.CLR").c_str(), 0755), 0);
  GraphSettings options;
  options.bulletinName = dir.file("B");
  options.colourBulletin = true;
  console::Console console;
  // A tally without calls would fail in the layout; the name fails first.
  try {
    writeGraph(records::CallTally{}, options, console);
    FAIL() << "no failure";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(failure.kind, base::FailureKind::ioError);
    EXPECT_EQ(std::string(failure.what()), "Cannot create " + dir.file("B.CLR") + ": Is a directory");
  }
  EXPECT_EQ(listDirectory(dir.path), Names{"B.CLR"});
}

// ---------------------------------------------------------------------------
// The built tool, run as cron would run it.

// The report and stop notice that end the standard output of a failed run:
// the panels and progress lines that precede them are lines of their own.
std::string reportAtEnd(const std::string& out, std::size_t reportSize) {
  if (out.size() < reportSize) return out;
  const std::size_t start = out.size() - reportSize;
  if (start > 0 && out[start - 1] != '\n') return out;
  return out.substr(start);
}

// A run directory holding a fixture log.
void copyLog(const TempDir& dir, const std::string& fixture) {
  writeFile(dir.file("CALLERS.LOG"), golden(fixture, "CALLERS.LOG"));
}

testing_support::RunResult runIn(const TempDir& dir, const std::vector<std::string>& args, int uid = -1,
                                 long fileSizeLimit = -1) {
  RunRequest request;
  request.args = args;
  request.directory = dir.path;
  request.uid = uid;
  request.fileSizeLimit = fileSizeLimit;
  return runHourbar(request);
}

TEST(BulletinRun, GoldenFiles) {
  for (const GoldenCase& c : goldenCases()) {
    TempDir dir;
    copyLog(dir, c.directory);
    const auto result = runIn(dir, c.args);
    EXPECT_EQ(result.exitStatus, 0) << "args: " << joined(c.args) << "\n" << result.out;
    EXPECT_EQ(result.out.find("STOP"), std::string::npos) << "args: " << joined(c.args);
    expectGoldenPair(dir, c.directory, "args: " + joined(c.args));
    EXPECT_EQ(listDirectory(dir.path), (Names{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG"}))
        << "args: " << joined(c.args);
  }
}

TEST(BulletinRun, WhichFilesAreWritten) {
  struct Case {
    std::vector<std::string> args;
    Names names;
  } cases[] = {
      {{"/B", "BULLET1", "/P"}, {"BULLET1.BBS", "CALLERS.LOG"}},
      {{"/S", "/C", "/P"}, {"CALLERS.LOG"}},
      {{"/S", "/B", "BULLET1", "/C"}, {"CALLERS.LOG"}},
      {{"/C", "/P", "/B"}, {".BBS", ".CLR", "CALLERS.LOG"}},
  };
  const std::string plain = golden("one_call", "BULLET1.BBS");
  const std::string colour = golden("one_call", "BULLET1.CLR");
  for (const auto& c : cases) {
    TempDir dir;
    copyLog(dir, "one_call");
    const auto result = runIn(dir, c.args);
    EXPECT_EQ(result.exitStatus, 0) << "args: " << joined(c.args) << "\n" << result.out;
    EXPECT_EQ(listDirectory(dir.path), c.names) << "args: " << joined(c.args);
    for (const auto& name : c.names) {
      if (name.ends_with(".BBS")) {
        EXPECT_EQ(readFile(dir.file(name)), plain) << joined(c.args);
      } else if (name.ends_with(".CLR")) {
        EXPECT_EQ(readFile(dir.file(name)), colour) << joined(c.args);
      }
    }
  }
}

struct FailureCase {
  std::string what;
  std::function<void(const TempDir&)> setup;
  std::string report;    // the report line, without its line end
  std::string location;  // of the stop notice
  int uid = -1;
  long fileSizeLimit = -1;
};

// Runs /B BULLET1 /C /P with old bulletins in place, prepared by the case's
// setup, and checks that the run fails with the case's report and leaves the
// directory as it was. False when the run could not drop root as asked.
bool failureLeavesOldBulletins(const FailureCase& c) {
  TempDir dir;
  copyLog(dir, "one_call");
  writeFile(dir.file("BULLET1.BBS"), "old plain bulletin\r\n");
  writeFile(dir.file("BULLET1.CLR"), "old colour bulletin\r\n");
  c.setup(dir);
  const Names before = listDirectory(dir.path);
  const std::string plainBefore = readFile(dir.file("BULLET1.BBS"));
  const std::string colourBefore = readFile(dir.file("BULLET1.CLR"));

  const auto result = runIn(dir, {"/B", "BULLET1", "/C", "/P"}, c.uid, c.fileSizeLimit);
  if (c.uid >= 0 && result.exitStatus == testing_support::kCannotRunAsUser) return false;
  EXPECT_EQ(result.signal, 0) << c.what;
  EXPECT_EQ(result.exitStatus, 1) << c.what;
  const std::string expected = c.report + "\r\n\r\n\r\n" + stopLine(c.location);
  EXPECT_EQ(reportAtEnd(result.out, expected.size()), expected) << c.what;
  chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(listDirectory(dir.path), before) << c.what;
  EXPECT_EQ(readFile(dir.file("BULLET1.BBS")), plainBefore) << c.what;
  EXPECT_EQ(readFile(dir.file("BULLET1.CLR")), colourBefore) << c.what;
  return true;
}

TEST(BulletinRun, FailuresLeaveTheOldBulletins) {
  const long plainSize = static_cast<long>(golden("one_call", "BULLET1.BBS").size());
  const FailureCase cases[] = {
      // clang-format off
      {"a log without calls",
       [](const TempDir& dir) { writeFile(dir.file("CALLERS.LOG"), "LOGGED OFF at 10:00\r\n"); },
       "No calls found in CALLERS.LOG", "0008:000B"},
      // Writes past a file-size limit fail as on a full disk.
      {"a disk full at the first file", [](const TempDir&) {},
       "Cannot write BULLET1.BBS: File too large", "0008:0039", -1, 100},
      // The .BBS is complete but the .CLR is not: neither is replaced.
      {"a disk full at the second file", [](const TempDir&) {},
       "Cannot write BULLET1.CLR: File too large", "0008:0039", -1, plainSize},
      {"a name in a missing directory",
       [](const TempDir& dir) {
         ASSERT_EQ(unlink(dir.file("BULLET1.BBS").c_str()), 0);
         ASSERT_EQ(symlink("gone/BULLET1.BBS", dir.file("BULLET1.BBS").c_str()), 0);
       },
       "Cannot create BULLET1.BBS: No such file or directory", "0008:0039"},
      {"a name that is a directory",
       [](const TempDir& dir) {
         ASSERT_EQ(unlink(dir.file("BULLET1.CLR").c_str()), 0);
         ASSERT_EQ(mkdir(dir.file("BULLET1.CLR").c_str(), 0755), 0);
       },
       "Cannot create BULLET1.CLR: Is a directory", "0008:0039"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_TRUE(failureLeavesOldBulletins(c)) << c.what;
}

TEST(BulletinRun, UnwritableDirectoryLeavesTheOldBulletins) {
  const FailureCase c = {"an unwritable directory",
                         [](const TempDir& dir) { ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0); },
                         "Cannot create BULLET1.BBS: Permission denied", "0008:0039", 65534};
  if (!failureLeavesOldBulletins(c))
    GTEST_SKIP() << "cannot run the tool as user 65534 (no setgroups/setuid here, or the "
                    "temporary directory is out of its reach), so no directory is unwritable";
}

TEST(BulletinRun, SymlinkedBulletinKeepsItsLink) {
  TempDir dir;
  copyLog(dir, "one_call");
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  writeFile(dir.file("real/board.bbs"), "old");
  ASSERT_EQ(symlink("real/board.bbs", dir.file("BULLET1.BBS").c_str()), 0);
  const auto result = runIn(dir, {"/B", "BULLET1", "/C", "/P"});
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  char link[64] = {};
  ASSERT_GT(readlink(dir.file("BULLET1.BBS").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "real/board.bbs");
  EXPECT_EQ(readFile(dir.file("real/board.bbs")), golden("one_call", "BULLET1.BBS"));
  EXPECT_EQ(listDirectory(dir.file("real")), Names{"board.bbs"});
  EXPECT_EQ(listDirectory(dir.path), (Names{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG", "real"}));
}

TEST(BulletinRun, ReplacedFilesKeepTheirModeBits) {
  TempDir dir;
  copyLog(dir, "one_call");
  writeFile(dir.file("BULLET1.BBS"), "old");
  writeFile(dir.file("BULLET1.CLR"), "old");
  ASSERT_EQ(chmod(dir.file("BULLET1.BBS").c_str(), 0604), 0);
  ASSERT_EQ(chmod(dir.file("BULLET1.CLR").c_str(), 0640), 0);
  const auto result = runIn(dir, {"/B", "BULLET1", "/C", "/P"});
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  struct stat st {};
  ASSERT_EQ(stat(dir.file("BULLET1.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  ASSERT_EQ(stat(dir.file("BULLET1.CLR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(dir.file("BULLET1.BBS")), golden("one_call", "BULLET1.BBS"));
  EXPECT_EQ(readFile(dir.file("BULLET1.CLR")), golden("one_call", "BULLET1.CLR"));
}

}  // namespace
}  // namespace app
