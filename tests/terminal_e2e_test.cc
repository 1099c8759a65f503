// The tool on a real terminal emulator (tmux) of 80 x 25, as a person sees it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hourbar/panels.h"
#include "base/trim.h"
#include "console/console.h"
#include "console/cp437.h"
#include "testing/ansi_emulator.h"
#include "tests/process.h"
#include "tests/terminal_session.h"

namespace testing_support {
namespace {

// Colours as the emulator reports them (ANSI numbers).
constexpr int kBlue = 4;
constexpr int kLightGreen = 10;
constexpr int kYellow = 11;
constexpr int kBrightWhite = 15;
constexpr int kDefault = kDefaultColour;

const std::string kSmallLog =
    "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n"
    "     Logged off at 14:31\r\n"
    "MARY JONES called at 21:45 on 01-03-89 at 9600 baud\r\n";

#define SKIP_WITHOUT_TMUX() \
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed: the real-terminal tests need it"

std::string binary() { return shellQuote(HOURBAR_BINARY); }

std::string trimmed(const std::string& text) { return std::string(base::trimRight(text)); }

// The terminal shows, in its top-left `rows` x `columns`, exactly the cells of
// the screen model: the same glyph (as UTF-8) and colours.
void expectCellsOfModel(const std::vector<std::vector<TerminalCell>>& cells, const console::Screen& model, int rows,
                        int columns, const std::string& what) {
  ASSERT_GE(cells.size(), static_cast<std::size_t>(rows)) << what;
  for (int r = 1; r <= rows; ++r) {
    const auto& row = cells[static_cast<std::size_t>(r - 1)];
    ASSERT_GE(row.size(), static_cast<std::size_t>(columns)) << what;
    for (int c = 1; c <= columns; ++c) {
      const console::Cell& want = console::cellAt(model, r, c);
      const TerminalCell& got = row[static_cast<std::size_t>(c - 1)];
      EXPECT_EQ(got.glyph, std::string(console::cp437Glyph(want.ch))) << what << ": row " << r << ", column " << c;
      EXPECT_EQ(got.fg, ansiOfPc(want.fg & 15)) << what << ": foreground of row " << r << ", column " << c;
      EXPECT_EQ(got.bg, ansiOfPc(want.bg & 7)) << what << ": background of row " << r << ", column " << c;
    }
  }
}

// The usage panel as the screen model draws it.
console::Screen usagePanelModel() {
  console::Console model;
  app::showUsagePanel(model);
  return model.screen;
}

TEST(RealTerminal, UsagePanel) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  TerminalSession session;
  startSession(session, dir.path, binary());
  ASSERT_EQ(session.error, "");
  ASSERT_EQ(waitForExit(session), 0);

  const auto cells = captureCells(session);
  ASSERT_EQ(cells.size(), 25u);
  expectCellsOfModel(cells, usagePanelModel(), 25, 80, "usage panel");
  EXPECT_EQ(cellText(cells[3], 10, 15), "HOURBAR ver " HOURBAR_VERSION);

  // The panel ends on row 17, where the model's cursor stays; the terminal's
  // goes to the start of the line below, and the shell's lines leave the
  // panel as it was.
  const TerminalCursor cursor = cursorOf(session);
  EXPECT_EQ(cursor.row, 18);
  EXPECT_EQ(cursor.column, 1);
  expectTerminalGivenBack(session, "after the usage panel");
  expectCellsOfModel(captureCells(session), usagePanelModel(), 17, 80, "usage panel under the shell's lines");
}

TEST(RealTerminal, SmallerTerminalIsClippedNeverScrolled) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  TerminalSession session;
  startSession(session, dir.path, binary(), 12, 50);
  ASSERT_EQ(session.error, "");
  ASSERT_EQ(waitForExit(session), 0);
  const auto cells = captureCells(session);
  ASSERT_EQ(cells.size(), 12u);
  ASSERT_EQ(cells[0].size(), 50u);
  // Drawn to the last row: the hand-back scrolls once, to give the shell a
  // line of its own below the drawing.
  console::Screen scrolled = usagePanelModel();
  for (int r = 1; r < console::kRows; ++r)
    for (int c = 1; c <= console::kColumns; ++c)
      scrolled.cells[static_cast<std::size_t>((r - 1) * console::kColumns + c - 1)] =
          console::cellAt(scrolled, r + 1, c);
  expectCellsOfModel(cells, scrolled, 11, 50, "usage panel clipped to 12 x 50, scrolled once at the end");
  EXPECT_EQ(trimmed(captureText(session)[11]), "") << "the line the hand-back scrolled in";
  const TerminalCursor cursor = cursorOf(session);
  EXPECT_EQ(cursor.row, 12) << "a new last row";
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
  EXPECT_TRUE(cursor.autowrap);
}

TEST(RealTerminal, MissingLogStopNoticeAndKeyWait) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  TerminalSession session;
  startSession(session, dir.path, binary() + " /B X");
  ASSERT_EQ(session.error, "");
  ASSERT_TRUE(waitForText(session, "Hit any key to return to system"));
  ASSERT_TRUE(waitForKeyInput(session)) << "the key wait never read a key";

  const auto text = captureText(session);
  EXPECT_EQ(trimmed(text[0]), "CALLERS.LOG not found");
  EXPECT_EQ(trimmed(text[1]), "");
  EXPECT_EQ(trimmed(text[2]), "");
  const std::string stop = "STOP in line No line number in module HOURBAR  at address ";
  ASSERT_EQ(text[3].substr(0, stop.size()), stop) << text[3];
  const std::string location = trimmed(text[3].substr(stop.size()));
  ASSERT_EQ(location.size(), 9u) << location;
  for (std::size_t i = 0; i < 9; ++i) {
    if (i == 4)
      EXPECT_EQ(location[i], ':') << location;
    else
      EXPECT_NE(std::string("0123456789ABCDEF").find(location[i]), std::string::npos) << location;
  }
  EXPECT_EQ(trimmed(text[4]), "");
  EXPECT_EQ(trimmed(text[5]), "Hit any key to return to system");
  EXPECT_FALSE(cursorOf(session).visible) << "cursor hidden while the tool runs";

  sendKeys(session, {"Up"});  // three bytes: ESC [ A
  EXPECT_EQ(waitForExit(session), 1);
  const TerminalCursor cursor = cursorOf(session);
  EXPECT_EQ(cursor.row, 7);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(trimmed(captureText(session)[5]), "Hit any key to return to system");
  expectTerminalGivenBack(session, "after the key wait");
}

TEST(RealTerminal, InterruptDuringTheKeyWaitRestoresTheTerminal) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  TerminalSession session;
  startSession(session, dir.path, binary() + " /B X");
  ASSERT_EQ(session.error, "");
  ASSERT_TRUE(waitForText(session, "Hit any key to return to system"));
  ASSERT_TRUE(waitForKeyInput(session));
  sendKeys(session, {"C-c"});
  EXPECT_EQ(waitForExit(session), 130) << "ended by SIGINT";
  expectTerminalGivenBack(session, "after Ctrl-C in the key wait");
}

TEST(RealTerminal, InterruptDuringTheTallyRestoresTheTerminal) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  // A log that is a FIFO whose writer holds it open: the tally waits there.
  ASSERT_EQ(mkfifo(dir.file("CALLERS.LOG").c_str(), 0600), 0);
  TerminalSession session;
  // clang-format off
  startSession(session, dir.path,
               "(printf 'JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\\r\\n'; exec sleep 60) "
               "> CALLERS.LOG & echo $! > writer.pid; " + binary() + " /B X");
  // clang-format on
  ASSERT_EQ(session.error, "");
  ASSERT_TRUE(waitForText(session, "[ BLUEMOON Hour Call Graph Utility ]"));
  EXPECT_FALSE(cursorOf(session).visible) << "cursor hidden while the tool runs";
  sendKeys(session, {"C-c"});
  EXPECT_EQ(waitForExit(session), 130) << "ended by SIGINT";
  EXPECT_EQ(cellText(captureCells(session)[2], 23, 36), "[ BLUEMOON Hour Call Graph Utility ]")
      << "the screen stays as it was";
  expectTerminalGivenBack(session, "after Ctrl-C in the tally");
  const int writer = std::atoi(readFile(dir.file("writer.pid")).c_str());
  if (writer > 0) kill(writer, SIGTERM);
}

// A log read from a FIFO whose writer adds one record at a time: each
// record's date is on row 13 as soon as the record has arrived.
TEST(RealTerminal, FifoLogShowsEachRecordAsItArrives) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("CALLERS.LOG").c_str(), 0600), 0);
  // Read and write: the open does not wait for a reader, and the FIFO has a
  // writer from before the tool opens it until the test closes it.
  const int writer = ::open(dir.file("CALLERS.LOG").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  TerminalSession session;
  startSession(session, dir.path, binary() + " /B X");
  ASSERT_EQ(session.error, "");
  ASSERT_TRUE(waitForText(session, "[ BLUEMOON Hour Call Graph Utility ]"));
  // The last record's line ends in a 'c', as a marker's start would.
  const std::string records[][2] = {{"01-02-89", "2400 baud"}, {"01-03-89", "9600 baud"}, {"01-04-89", "Local"}};
  for (const auto& [date, speed] : records) {
    const std::string record = "JOHN SMITH called at 14:10 on " + date + " at " + speed + "\r\n";
    ASSERT_EQ(::write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    EXPECT_TRUE(waitForText(session, "Processing records for " + date, 5000))
        << "row 13 while the writer waits: " << trimmed(captureText(session)[12]);
  }
  // A line end that comes by itself, after its record.
  const std::string record = "JOHN SMITH called at 15:10 on 01-05-89 at 2400 baud";
  ASSERT_EQ(::write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  ASSERT_EQ(::write(writer, "\r", 1), 1);
  EXPECT_TRUE(waitForText(session, "Processing records for 01-05-89", 5000))
      << "row 13 while the writer waits: " << trimmed(captureText(session)[12]);
  ::close(writer);
  EXPECT_EQ(waitForExit(session), 0);
  EXPECT_TRUE(fileExists(dir.file("X.BBS")));
}

TEST(RealTerminal, StdoutRedirectedDrawsOnTheTerminalAndEchoesToTheFile) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  TerminalSession session;
  startSession(session, dir.path, binary() + " > out.txt");
  ASSERT_EQ(session.error, "");
  ASSERT_EQ(waitForExit(session), 0);
  EXPECT_EQ(cellText(captureCells(session)[3], 10, 15), "HOURBAR ver " HOURBAR_VERSION)
      << "the panel is on the terminal";
  const std::string out = readFile(dir.file("out.txt"));
  EXPECT_NE(out.find("HOURBAR ver " HOURBAR_VERSION "\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence in the redirected output";
  EXPECT_EQ(cursorOf(session).row, 18);
  expectTerminalGivenBack(session, "after a redirected run");
}

TEST(RealTerminal, NormalRunShowsTitlePanelAndProgress) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kSmallLog);
  TerminalSession session;
  startSession(session, dir.path, binary() + " /B X");
  ASSERT_EQ(session.error, "");
  ASSERT_EQ(waitForExit(session), 0) << trimmed(captureText(session)[0]);

  const auto cells = captureCells(session);
  EXPECT_EQ(cellText(cells[2], 11, 1), "╔");
  EXPECT_EQ(cellText(cells[2], 23, 36), "[ BLUEMOON Hour Call Graph Utility ]");
  EXPECT_EQ(cellText(cells[2], 70, 1), "╗");
  EXPECT_EQ(cellText(cells[14], 11, 1), "╚");
  EXPECT_EQ(cellText(cells[14], 70, 1), "╝");
  EXPECT_EQ(cellText(cells[2], 10, 1), " ");
  EXPECT_EQ(cellText(cells[2], 71, 1), " ");
  expectColours(cells, 3, 11, 70, kLightGreen, kBlue, "title frame");
  expectColours(cells, 15, 11, 70, kLightGreen, kBlue, "title frame");
  EXPECT_EQ(cellText(cells[12], 25, 31), "Processing records for 01-03-89");
  expectColours(cells, 13, 25, 55, kYellow, kBlue, "progress line");
  EXPECT_EQ(cellText(cells[12], 11, 1), "║");
  EXPECT_EQ(cellText(cells[12], 70, 1), "║");
  EXPECT_EQ(trimmed(captureText(session)[15]), "") << "nothing below the frame";

  const TerminalCursor cursor = cursorOf(session);
  EXPECT_EQ(cursor.row, 23);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(fileExists(dir.file("X.BBS")));
  expectTerminalGivenBack(session, "after a normal run");
}

TEST(RealTerminal, ScreenModeGraph) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kSmallLog);
  TerminalSession session;
  startSession(session, dir.path, binary() + " /S /P");
  ASSERT_EQ(session.error, "");
  ASSERT_EQ(waitForExit(session), 0) << trimmed(captureText(session)[0]);

  const auto text = captureText(session);
  const auto cells = captureCells(session);
  EXPECT_EQ(trimmed(text[0]), "");
  EXPECT_NE(text[1].find("Graph of"), std::string::npos) << text[1];
  EXPECT_NE(text[2].find("For Period from 01-02-89 to 01-03-89"), std::string::npos) << text[2];
  // Peak 2: the 14:10 call is a bar 7 rows high in column 49, the 21:45 call
  // one in column 71; the bottom bar row is row 18, the axis row 19.
  for (int r = 12; r <= 18; ++r) {
    EXPECT_EQ(cellText(cells[static_cast<std::size_t>(r - 1)], 49, 1), "█") << "row " << r;
    EXPECT_EQ(cellText(cells[static_cast<std::size_t>(r - 1)], 71, 1), "█") << "row " << r;
    expectColours(cells, r, 49, 49, kYellow, kBlue, "bar");
  }
  EXPECT_EQ(cellText(cells[10], 49, 1), " ");
  EXPECT_EQ(cellText(cells[3], 5, 1), "│");
  EXPECT_EQ(cellText(cells[18], 5, 1), "└");
  expectColours(cells, 1, 1, 80, kYellow, kBlue, "the cleared screen");
  expectColours(cells, 4, 1, 79, kYellow, kBlue, "top bar row");
  // The graph's last line is row 23, where the model's cursor stays; the
  // terminal's goes to the start of row 24, and the shell's lines leave the
  // graph as it was.
  const TerminalCursor cursor = cursorOf(session);
  EXPECT_EQ(cursor.row, 24);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_NE(trimmed(text[22]), "") << "the speeds on row 23";
  EXPECT_TRUE(listDirectory(dir.path) == std::vector<std::string>{"CALLERS.LOG"});
  expectTerminalGivenBack(session, "after screen mode");
  // The shell's lines scroll the terminal: the typed Z, on the row above
  // "rest=", stood on row 24.
  const auto after = captureText(session);
  std::size_t rest = 0;
  while (rest < after.size() && after[rest].rfind("rest=[", 0) != 0) ++rest;
  ASSERT_TRUE(rest > 0 && rest < after.size());
  const std::size_t scrolled = 24 - rest;
  for (std::size_t r = scrolled; r < 23; ++r)
    EXPECT_EQ(after[r - scrolled], text[r]) << "row " << r + 1 << " under the shell's lines";
}

// NO_COLOR set and not empty: the screen keeps its layout, every cell in the
// terminal's own colours; the bulletins keep their bytes.
TEST(RealTerminal, NoColorDrawsTheSameScreenWithoutColour) {
  SKIP_WITHOUT_TMUX();
  const auto screenOf = [](const std::string& before, const std::string& args) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), kSmallLog);
    TerminalSession session;
    startSession(session, dir.path, before + binary() + " " + args);
    EXPECT_EQ(session.error, "");
    EXPECT_EQ(waitForExit(session), 0) << before << args;
    return std::make_pair(captureText(session), captureCells(session));
  };
  for (const std::string args : {"/S /P", "/B X"}) {
    const auto [colourText, colourCells] = screenOf("", args);
    const auto [plainText, plainCells] = screenOf("NO_COLOR=1 ", args);
    EXPECT_EQ(plainText, colourText) << args << ": the same layout";
    EXPECT_EQ(colourCells[3][12].bg, kBlue) << args << ": in colour without NO_COLOR";
    for (const auto& row : plainCells)
      for (const auto& cell : row) {
        ASSERT_EQ(cell.fg, kDefault) << args << ": a colour was set";
        ASSERT_EQ(cell.bg, kDefault) << args << ": a colour was set";
      }
    const auto [emptyText, emptyCells] = screenOf("NO_COLOR= ", args);
    EXPECT_EQ(emptyCells[3][12].bg, kBlue) << args << ": an empty NO_COLOR is no NO_COLOR";
  }
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kSmallLog);
  RunRequest request;
  request.directory = dir.path;
  request.args = {"/B", "X", "/C", "/P"};
  ASSERT_EQ(runOnTerminal(request).exitStatus, 0);
  const std::string bbs = readFile(dir.file("X.BBS")), clr = readFile(dir.file("X.CLR"));
  request.environment = {"NO_COLOR=1"};
  const RunResult plain = runOnTerminal(request);
  ASSERT_EQ(plain.exitStatus, 0);
  // Of the attribute sequences (CSI ... m), only the reset.
  for (std::size_t at = plain.out.find("\x1b["); at != std::string::npos; at = plain.out.find("\x1b[", at + 1)) {
    const std::size_t end = plain.out.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && plain.out[end] == 'm') {
      EXPECT_EQ(plain.out.substr(at, end + 1 - at), "\x1b[0m") << "a colour sequence on the terminal";
    }
  }
  EXPECT_EQ(readFile(dir.file("X.BBS")), bbs);
  EXPECT_EQ(readFile(dir.file("X.CLR")), clr) << "the colour bulletin keeps its colours";
  EXPECT_NE(clr.find("\x1b[37;44;1m"), std::string::npos);
}

// Ctrl-Z in the key wait of a run started from an interactive shell: before
// it stops, the tool gives the terminal back (cursor, autowrap, line mode);
// after `fg` it takes the terminal again and redraws all of its screen (here
// after the terminal was reset while it stood still); then the key ends it
// as usual.
TEST(RealTerminal, StopAndContinue) {
  SKIP_WITHOUT_TMUX();
  if (std::system("command -v bash >/dev/null") != 0) GTEST_SKIP() << "bash is needed for job control";
  TempDir dir;
  TerminalSession session;
  // Line editing off: the shell reads its lines in the terminal's line mode.
  startSession(session, dir.path, "PS1='$ ' bash --norc --noprofile --noediting -i");
  ASSERT_EQ(session.error, "");
  ASSERT_TRUE(waitForText(session, "$"));
  typeText(session, binary() + " /B X");
  sendKeys(session, {"Enter"});
  ASSERT_TRUE(waitForText(session, "Hit any key to return to system"));
  ASSERT_TRUE(waitForKeyInput(session));
  EXPECT_FALSE(cursorOf(session).visible);

  sendKeys(session, {"C-z"});
  ASSERT_TRUE(waitForText(session, "Stopped")) << "Ctrl-Z did not stop the tool";
  EXPECT_TRUE(lineModeInput(session)) << "stopped with the key wait's input mode";
  const TerminalCursor stopped = cursorOf(session);
  EXPECT_TRUE(stopped.visible) << "stopped with the cursor hidden";
  EXPECT_TRUE(stopped.autowrap) << "stopped with autowrap off";

  // The terminal is reset meanwhile, as another program might.
  ASSERT_EQ(std::system(("tmux -L " + session.socket + " send-keys -R -t " + session.sessionName).c_str()), 0);
  typeText(session, "clear; fg");
  sendKeys(session, {"Enter"});
  ASSERT_TRUE(waitForKeyInput(session)) << "the key wait did not take the terminal again";
  ASSERT_TRUE(waitForText(session, "Hit any key to return to system")) << "no redraw after fg";
  const auto text = captureText(session);
  EXPECT_EQ(trimmed(text[0]), "CALLERS.LOG not found");
  EXPECT_EQ(trimmed(text[5]), "Hit any key to return to system");
  EXPECT_FALSE(cursorOf(session).visible);
  sendKeys(session, {"Enter"});
  ASSERT_TRUE(waitForText(session, "$ ", 5000));
  typeText(session, "exit");
  sendKeys(session, {"Enter"});
  EXPECT_EQ(waitForExit(session), 1);
  expectTerminalGivenBack(session, "after stop, fg and the key");
}

// Signals ignored when the tool started (nohup, trap '') stay ignored.
TEST(RealTerminal, IgnoredSignalsStayIgnored) {
  SKIP_WITHOUT_TMUX();
  {
    TempDir dir;
    TempDir side;
    TerminalSession session;
    startSession(session, dir.path, commandWithPid("/B X", side.file("pid"), "trap '' HUP USR1 PIPE; "));
    ASSERT_EQ(session.error, "");
    const int pid = readPid(side.file("pid"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForKeyInput(session));
    for (int sig : {SIGHUP, SIGUSR1, SIGPIPE}) ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(waitForExit(session, 500), -1) << "an ignored signal ended the run";
    sendKeys(session, {"Enter"});
    EXPECT_EQ(waitForExit(session), 1);
    expectTerminalGivenBack(session, "after ignored signals");
  }
}

// TERM unset, empty or dumb: no escape sequence reaches the terminal; it
// gets the texts as plain lines, in screen mode the graph lines too, and the
// report line once. A line printed before stays on the screen.
TEST(RealTerminal, DumbTerminalGetsPlainLines) {
  SKIP_WITHOUT_TMUX();
  for (const std::string setting : {"TERM=dumb", "TERM=", "unset TERM;"}) {
    const std::string env = setting.back() == ';' ? setting : "export " + setting + ";";
    {
      TempDir dir;
      TerminalSession session;
      startSession(session, dir.path, "echo BEFORE; " + env + " " + binary() + " /B X");
      ASSERT_EQ(session.error, "");
      ASSERT_TRUE(waitForText(session, "Hit any key to return to system")) << setting;
      const auto text = captureText(session);
      EXPECT_EQ(trimmed(text[0]), "BEFORE") << setting << ": the screen was cleared";
      int reports = 0;
      for (const auto& row : text) reports += row.find("CALLERS.LOG not found") != std::string::npos;
      EXPECT_EQ(reports, 1) << setting;
      EXPECT_TRUE(cursorOf(session).visible) << setting << ": cursor hidden";
      EXPECT_TRUE(cursorOf(session).autowrap) << setting;
      ASSERT_TRUE(waitForKeyInput(session)) << setting;
      sendKeys(session, {"Enter"});
      EXPECT_EQ(waitForExit(session), 1) << setting;
    }
    {
      TempDir dir;
      writeFile(dir.file("CALLERS.LOG"), kSmallLog);
      TerminalSession session;
      startSession(session, dir.path, "echo BEFORE; " + env + " " + binary() + " /S", 60, 80);
      ASSERT_EQ(session.error, "");
      EXPECT_EQ(waitForExit(session), 0) << setting;
      const auto text = captureText(session);
      EXPECT_EQ(trimmed(text[0]), "BEFORE") << setting;
      std::string screen;
      for (const auto& row : text) screen += trimmed(row) + "\n";
      EXPECT_NE(screen.find("Processing records for 01-03-89\n"), std::string::npos) << screen;
      EXPECT_NE(screen.find("Time of Day (In 24 Hour Format)\n"), std::string::npos) << screen;
      EXPECT_NE(screen.find("Representing 2 Calls\n"), std::string::npos) << screen;
      EXPECT_TRUE(cellText(captureCells(session)[1], 1, 80).find("Hour Call Graph") != std::string::npos ||
                  screen.find("Hour Call Graph") != std::string::npos)
          << screen;
      for (const auto& row : captureCells(session))
        for (const auto& cell : row) ASSERT_EQ(cell.bg, kDefault) << setting << ": a colour was set\n" << screen;
    }
  }
}

// A run in the background of an interactive shell (job control on): it
// neither stops for the terminal nor draws on it; a failure says its line
// on stderr, a graph is written.
TEST(RealTerminal, BackgroundRunDrawsNothingAndNeverStops) {
  SKIP_WITHOUT_TMUX();
  for (bool withLog : {false, true}) {
    TempDir dir;
    if (withLog) writeFile(dir.file("CALLERS.LOG"), kSmallLog);
    TerminalSession session;
    startSession(session, dir.path, "set -m; echo BEFORE; " + binary() + " /B X & wait $!");
    ASSERT_EQ(session.error, "");
    EXPECT_EQ(waitForExit(session, 10000), withLog ? 0 : 1) << "with log " << withLog;
    const auto text = captureText(session);
    EXPECT_EQ(trimmed(text[0]), "BEFORE") << "the screen was drawn on";
    EXPECT_EQ(trimmed(text[1]), withLog ? "" : "CALLERS.LOG not found");
    for (std::size_t r = 2; r < text.size(); ++r) EXPECT_EQ(trimmed(text[r]), "") << "row " << r + 1;
    EXPECT_TRUE(lineModeInput(session));
    EXPECT_TRUE(cursorOf(session).visible);
    if (withLog) {
      EXPECT_TRUE(readFile(dir.file("X.BBS")).starts_with("\r\n"));
    }
  }
}

TEST(WithoutTerminal, NoEscapeSequenceAnywhere) {
  // As under cron: no terminal at all, stdout a pipe.
  const std::vector<std::vector<std::string>> runs = {{}, {"/B", "X"}, {"/S", "/P"}};
  for (const auto& args : runs) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), kSmallLog);
    RunRequest request;
    request.args = args;
    request.directory = dir.path;
    const RunResult result = runHourbar(request);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(result.exitStatus, 0) << "args: " << joined;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "args: " << joined << "\n" << result.out;
  }
}

}  // namespace
}  // namespace testing_support
