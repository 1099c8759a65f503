/*
 * Checks the terminal output in three layers: the table of glyphs for PC bytes, the bytes
 * renderFrame builds from a target and a previously shown screen, and the functions that work on a
 * file descriptor, run here on a pseudo-terminal. Frames are judged mostly by their effect: feed
 * plays them on an AnsiEmulator and expectShows compares its cells with the model. A partial frame
 * makes sense only on an emulator that already shows the screen it was computed against. In the
 * pty tests a reader thread collects the output under a mutex and the take methods hand it over.
 */
#include "console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/frame.h"
#include "testing/ansi_emulator.h"

namespace console {
namespace {

using testing_support::AnsiEmulator;
using testing_support::ansiOfPc;
using testing_support::emulatorOf;

// Plays `bytes` on `terminal`, expecting nothing but what a frame may contain
// and glyphs only inside the terminal's top-left 80 x 25.
void feed(AnsiEmulator& terminal, const std::string& bytes, const std::string& what = {}) {
  // The drawing limit is the smaller of the screen and the terminal: 24 x 80 allows rows up to 24,
  // while 50 x 132 still allows only 25 x 80.
  EXPECT_EQ(
      testing_support::playFrame(bytes, terminal, std::min(kRows, terminal.rows), std::min(kColumns, terminal.columns)),
      "")
      << what;
}

// Checks that `terminal` shows `screen` in its top-left corner.
void expectShows(AnsiEmulator& terminal, const Screen& screen, const std::string& what) {
  for (int r = 1; r <= std::min(kRows, terminal.rows); ++r) {
    for (int c = 1; c <= std::min(kColumns, terminal.columns); ++c) {
      const Cell& cell = cellAt(screen, r, c);
      const auto& shown = terminal.at(r, c);
      EXPECT_EQ(shown.glyph, cp437Glyph(cell.ch)) << what << ", cell " << r << "," << c;
      // The masks keep 16 foreground but only 8 background colours, and ansiOfPc turns the PC
      // colour number into the numbering the emulator records.
      EXPECT_EQ(shown.fg, ansiOfPc(cell.fg & 15)) << what << ", cell " << r << "," << c;
      EXPECT_EQ(shown.bg, ansiOfPc(cell.bg & 7)) << what << ", cell " << r << "," << c;
    }
  }
}

// A screen using every byte and every colour pair.
Screen busyScreen() {
  Screen screen;
  for (int i = 0; i < kRows * kColumns; ++i) {
    // The bytes repeat after 256 cells and the colour pairs after 128, so the 2000 cells hold
    // every one of both. Cell 200, for example, gets byte 200, foreground 200 % 16 = 8 and
    // background (200 / 16) % 8 = 4.
    screen.cells[static_cast<std::size_t>(i)] =
        Cell{static_cast<unsigned char>(i % 256), static_cast<unsigned char>(i % 16),
             static_cast<unsigned char>((i / 16) % 8)};
  }
  screen.row = 12;
  screen.column = 30;
  return screen;
}

TEST(Cp437Glyph, EveryByteIsOnePrintableCharacter) {
  std::map<std::string, int> seen;
  for (int b = 0; b < 256; ++b) {
    const std::string_view glyph = cp437Glyph(static_cast<unsigned char>(b));
    ASSERT_FALSE(glyph.empty()) << "byte " << b;
    for (unsigned char ch : glyph)
      EXPECT_TRUE(ch >= 32 && ch != 127) << "byte " << b << " has control byte " << int(ch);
    const unsigned char lead = static_cast<unsigned char>(glyph[0]);
    // The lead byte of a UTF-8 character tells its length: the smiley of byte 1 starts with 0xE2
    // and so must be 3 bytes long. The loop below then wants the continuation pattern 10xxxxxx in
    // the other bytes.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    EXPECT_EQ(glyph.size(), length) << "byte " << b << ": one UTF-8 character";
    for (std::size_t i = 1; i < glyph.size(); ++i)
      EXPECT_EQ(static_cast<unsigned char>(glyph[i]) & 0xc0, 0x80) << "byte " << b;
    if (b >= 32 && b < 127) {
      EXPECT_EQ(glyph, std::string(1, static_cast<char>(b))) << "byte " << b;
    }
    // Byte 0 is left out because it is drawn as a blank, the same glyph as byte 32. For the others
    // emplace fails on a repeated glyph, and the entry it returns names the earlier byte.
    if (b != 0) {
      auto [it, fresh] = seen.emplace(std::string(glyph), b);
      EXPECT_TRUE(fresh) << "bytes " << it->second << " and " << b << " share a glyph";
    }
  }
}

TEST(Cp437Glyph, KnownGlyphs) {
  // Byte 255 is a no-break space rather than a plain one, which keeps it distinct from byte 32 in
  // the uniqueness check above.
  const std::pair<int, const char*> cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {3, "♥"},   {7, "•"},   {10, "◙"},  {13, "♪"},  {26, "→"},  {27, "←"},
      {31, "▼"},  {127, "⌂"}, {128, "Ç"}, {176, "░"}, {179, "│"}, {186, "║"}, {187, "╗"}, {188, "╝"}, {192, "└"},
      {196, "─"}, {200, "╚"}, {201, "╔"}, {205, "═"}, {219, "█"}, {224, "α"}, {227, "π"}, {254, "■"}, {255, "\u00A0"},
  };
  for (const auto& [byte, glyph] : cases)
    EXPECT_EQ(cp437Glyph(static_cast<unsigned char>(byte)), glyph) << "byte " << byte;
}

TEST(RenderFrame, FirstFrameClearsAndDrawsEveryCell) {
  const Screen target = busyScreen();
  // The `false` says that the terminal's contents are unknown, so the empty Screen passed as shown
  // must not be used to leave cells out.
  const std::string frame = renderFrame(target, Screen{}, false, 25, 80);
  // A line feed on the bottom row would scroll the picture, so rows have to be reached by cursor
  // movement.
  EXPECT_EQ(frame.find('\n'), std::string::npos);
  EXPECT_EQ(frame.rfind("\x1b[0m", 0), 0u) << "starts from the default colours";
  AnsiEmulator terminal = emulatorOf(25, 80);
  terminal.at(1, 1).glyph = "Z";  // whatever stood there before
  feed(terminal, frame);
  expectShows(terminal, target, "first frame");
  // Autowrap stays off after the frame, so a glyph in the last column does not push the cursor
  // onto a new line; terminalRestoreBytes turns it on again.
  EXPECT_FALSE(terminal.autowrap);
  EXPECT_FALSE(terminal.cursorVisible);
  EXPECT_EQ(terminal.row, 12);
  EXPECT_EQ(terminal.column, 30);
}

TEST(RenderFrame, OnlyChangedCellsAreSent) {
  const Screen shown = busyScreen();
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // row, column
  } cases[] = {
      {"nothing", {}},
      {"one cell", {{13, 40}}},
      {"a run in one row", {{13, 25}, {13, 26}, {13, 27}, {13, 28}}},
      {"corners", {{1, 1}, {1, 80}, {25, 1}, {25, 80}}},
      {"scattered", {{2, 3}, {2, 60}, {9, 9}, {24, 80}}},
  };
  for (const auto& c : cases) {
    Screen target = shown;
    for (auto [r, col] : c.changed) {
      // Rows and columns count from 1 but the cells from 0: row 13, column 40 is index 12 * 80 +
      // 39 = 999.
      auto& cell = target.cells[static_cast<std::size_t>((r - 1) * kColumns + col - 1)];
      // This differs from the old cell at any position: busyScreen gives '#', byte 35, the
      // foreground 35 % 16 = 3 and never 14.
      cell = Cell{'#', 14, 1};
    }
    const std::string frame = renderFrame(target, shown, true, 25, 80);
    if (c.changed.empty()) {
      // With the cursor unchanged too, the frame must be empty, without even a colour reset or a
      // cursor move.
      EXPECT_EQ(frame, "") << "case: " << c.name;
      continue;
    }
    AnsiEmulator terminal = emulatorOf(25, 80);
    // The emulator first gets the full old screen, and the counter is then cleared so that it
    // counts the glyphs of the partial frame alone.
    feed(terminal, renderFrame(shown, Screen{}, false, 25, 80));
    terminal.glyphsWritten = 0;
    feed(terminal, frame);
    expectShows(terminal, target, c.name);
    EXPECT_EQ(terminal.glyphsWritten, static_cast<int>(c.changed.size())) << "case: " << c.name;
  }
}

TEST(RenderFrame, PcColoursAsAnsi) {
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      Screen target;
      target.cells[0] = Cell{'A', static_cast<unsigned char>(fg), static_cast<unsigned char>(bg)};
      const std::string frame = renderFrame(target, Screen{}, true, 25, 80);
      const int ansi = ansiOfPc(fg);
      // ANSI colours 0 to 7 are sent as 30 to 37 and the bright ones, 8 to 15, as 90 to 97: 12
      // gives 90 + 12 - 8 = 94. The background has no bright half and stays within 40 to 47.
      const std::string sgr = "\x1b[" + std::to_string(ansi < 8 ? 30 + ansi : 90 + ansi - 8) + ";" +
                              std::to_string(40 + ansiOfPc(bg)) + "m";
      EXPECT_NE(frame.find(sgr + "A"), std::string::npos)
          << "PC " << fg << " on " << bg << ", frame: " << frame.substr(1);
    }
  }
}

TEST(RenderFrame, ClippedToASmallerTerminal) {
  const Screen target = busyScreen();
  // The sizes cover both directions cut, one column or one row missing, a single cell, and a
  // terminal larger than the screen.
  const std::pair<int, int> sizes[] = {{10, 40}, {25, 79}, {24, 80}, {1, 1}, {50, 132}};
  for (auto [rows, columns] : sizes) {
    const std::string what = std::to_string(rows) + "x" + std::to_string(columns);
    AnsiEmulator terminal = emulatorOf(rows, columns);
    feed(terminal, renderFrame(target, Screen{}, false, rows, columns));
    expectShows(terminal, target, what);
    // A cursor outside the terminal is held at its edge: on 10 x 40 the model's 12,30 becomes
    // 10,30.
    EXPECT_EQ(terminal.row, std::min(12, rows)) << what;
    EXPECT_EQ(terminal.column, std::min(30, columns)) << what;
    if (rows > kRows) {
      // A foreground of -1 is the emulator's default colour, so a coloured cell drawn in row 26
      // would show up here.
      EXPECT_EQ(terminal.at(26, 1).fg, -1) << what << ": nothing below row 25";
    }
  }
}

// Column 81 is the model's position after a character in the last column. The terminal has no such
// column, so the cursor is expected at 80.
TEST(RenderFrame, CursorPlacementAndVisibility) {
  struct Case {
    int row, column;
    bool visible;
    int shownRow, shownColumn;
  } cases[] = {
      {23, 1, true, 23, 1}, {13, 81, false, 13, 80}, {25, 81, true, 25, 80},
      {1, 1, false, 1, 1},  {24, 40, true, 24, 40},
  };
  for (const auto& c : cases) {
    Screen target;
    target.row = c.row;
    target.column = c.column;
    target.cursorVisible = c.visible;
    Screen shown;
    // The shown screen and the emulator both start with the opposite visibility, so the frame has
    // to carry the switch; if the two disagreed, the partial frame would be played on a state it
    // was not made for.
    shown.cursorVisible = !c.visible;
    AnsiEmulator terminal = emulatorOf(25, 80);
    terminal.cursorVisible = !c.visible;
    feed(terminal, renderFrame(target, shown, true, 25, 80));
    EXPECT_EQ(terminal.row, c.shownRow) << "cursor " << c.row << "," << c.column;
    EXPECT_EQ(terminal.column, c.shownColumn) << "cursor " << c.row << "," << c.column;
    EXPECT_EQ(terminal.cursorVisible, c.visible) << "cursor " << c.row << "," << c.column;
  }
}

TEST(RenderFrame, RestoreBytes) {
  AnsiEmulator terminal = emulatorOf(25, 80);
  terminal.cursorVisible = false;
  terminal.autowrap = false;
  terminal.fg = 11;
  terminal.bg = 4;
  std::string bytes(terminalRestoreBytes());
  ASSERT_EQ(bytes[0], '\x18');  // cancels an escape sequence cut short
  // The cancel byte was checked by itself above, so only the escape sequences after it are played.
  feed(terminal, bytes.substr(1));
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_TRUE(terminal.autowrap);
  EXPECT_EQ(terminal.fg, -1);
  EXPECT_EQ(terminal.bg, -1);
}

// A pseudo-terminal for the parts that talk to a real terminal; a reader
// thread takes everything the program side writes, so that writes never wait.
struct Pty {
  int master = -1;
  // Stays -1 when any step of the setup fails, which the tests take as the sign to skip.
  int slave = -1;
  // Guards `received`, which the reader thread appends to while the test takes from it.
  std::mutex mutex;
  std::string received;
  std::thread reader;

  // An early return leaves the reader unstarted and perhaps the master open; the destructor copes
  // with each of these states. O_NOCTTY keeps the pty from becoming the test process's controlling
  // terminal.
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    reader = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
          std::lock_guard<std::mutex> lock(mutex);
          received.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          return;  // EIO once the slave is closed
        }
      }
    });
  }
  // The order matters: closing the slave makes the reader's blocked read fail and the thread end,
  // so joining first would wait forever. The master is closed last because the reader uses it
  // until then.
  ~Pty() {
    if (slave >= 0) close(slave);
    if (reader.joinable()) reader.join();
    if (master >= 0) close(master);
  }
  // The program side's output so far, taken away; waits up to 10 s for it to
  // satisfy `done`.
  std::string take(const std::function<bool(const std::string&)>& done) {
    // Polls 10000 times, 1 ms apart, and sleeps without the lock so that the reader can append. On
    // a timeout it returns what has arrived, and the caller's comparison fails instead of the test
    // hanging.
    for (int waited = 0; waited < 10000; ++waited) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (done(received)) return std::exchange(received, {});
      }
      usleep(1000);
    }
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(received, {});
  }
  std::string take(std::size_t size) {
    return take([size](const std::string& s) { return s.size() >= size; });
  }
  // For output whose length the test does not know but whose last bytes it does.
  std::string takeEndingIn(std::string_view tail) {
    return take([tail](const std::string& s) {
      return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    });
  }
  // What arrived without waiting for anything more.
  std::string takeNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(received, {});
  }
};

// Puts the pty in raw mode (the fake terminal sees the bytes as written) of
// `rows` x `columns`.
void setUpPty(Pty& pty, int rows, int columns) {
  struct termios mode {};
  ASSERT_EQ(tcgetattr(pty.slave, &mode), 0);
  // Raw mode also switches off output processing, which could otherwise change bytes on their way
  // to the master.
  cfmakeraw(&mode);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &mode), 0);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ASSERT_EQ(ioctl(pty.slave, TIOCSWINSZ, &size), 0);
}

TEST(TerminalOutput, FramesAndTheFinalRestoreReachThePty) {
  Pty pty;
  if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
  setUpPty(pty, 25, 80);

  Terminal terminal;
  // The descriptor is set by hand without openTerminal. ownsFd stays false, so the slave still
  // belongs to the Pty, whose destructor closes it.
  terminal.fd = pty.slave;
  Screen screen;
  setColour(screen, 10, 1);
  locate(screen, 3, 6);
  // These bytes are a double-line corner, bar and corner in CP437, so glyphs of several UTF-8
  // bytes cross the pty as well.
  printLine(screen, "\xC9\xCD\xBB");
  const std::string expected = renderFrame(screen, Screen{}, false, 25, 80);
  renderNow(terminal, screen);
  const std::string first = pty.take(expected.size());
  EXPECT_EQ(first, expected);
  AnsiEmulator fake = emulatorOf(25, 80);
  feed(fake, first);
  expectShows(fake, screen, "first frame on the pty");

  setColour(screen, 14, 1);
  locate(screen, 13, 25, 0);
  printLine(screen, "Processing records for 01-02-89");
  locate(screen, 23, 1);
  closeTerminal(terminal, screen);
  std::string tail = pty.takeEndingIn(terminalRestoreBytes());
  ASSERT_GE(tail.size(), terminalRestoreBytes().size());
  EXPECT_EQ(tail.substr(tail.size() - terminalRestoreBytes().size()), terminalRestoreBytes());
  // The restore bytes are cut off before playing, since they start with the cancel byte and would
  // reset the state being compared.
  tail.erase(tail.size() - terminalRestoreBytes().size());
  feed(fake, tail);
  expectShows(fake, screen, "final frame on the pty");
  EXPECT_EQ(fake.row, 23);
  EXPECT_EQ(fake.column, 1);
  EXPECT_EQ(terminal.fd, -1);
  closeTerminal(terminal, screen);  // a second close writes nothing
  // The first close set fd to -1, which leaves the second one nothing to write to.
  EXPECT_EQ(pty.takeNow(), "");
}

TEST(TerminalOutput, ResizeRedrawsEverything) {
  Pty pty;
  if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
  setUpPty(pty, 10, 40);

  Terminal terminal;
  terminal.fd = pty.slave;
  const Screen screen = busyScreen();
  renderNow(terminal, screen);
  // Takes the first frame out of the buffer so that the next take sees the second one alone.
  pty.take(renderFrame(screen, Screen{}, false, 10, 40).size());
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(ioctl(pty.slave, TIOCSWINSZ, &size), 0);
  // The same model on a larger terminal: what was clipped must appear.
  const std::string expected = renderFrame(screen, Screen{}, false, 25, 80);
  // The model has not changed, so the new size alone must cause the redraw. The expected bytes are
  // those of a first frame, not of a difference.
  renderNow(terminal, screen);
  const std::string frame = pty.take(expected.size());
  EXPECT_EQ(frame, expected);
  AnsiEmulator fake = emulatorOf(25, 80);
  feed(fake, frame);
  expectShows(fake, screen, "after growing to 80x25");
}

TEST(TerminalInput, OneKeyIsReadWholeAndTheModeRestored) {
  const std::pair<const char*, std::string> keys[] = {
      {"arrow up", "\x1b[A"}, {"letter", "x"}, {"function key", "\x1b[15~"}, {"enter", "\r"}};
  for (const auto& [name, bytes] : keys) {
    Pty pty;
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
    struct termios before {};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    // The typist thread recognises the key wait by ICANON going off, so it has to be on
    // beforehand.
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    // Typed once the key wait is in raw mode, as a person would.
    std::thread typist([&pty, bytes = bytes] {
      // Waits up to 20000 * 0.5 ms = 10 s and then writes in any case, so that readOneKey gets its
      // key even if the mode change was missed.
      for (int tries = 0; tries < 20000; ++tries) {
        struct termios now {};
        if (tcgetattr(pty.slave, &now) == 0 && (now.c_lflag & ICANON) == 0) break;
        usleep(500);
      }
      const ssize_t ignored = write(pty.master, bytes.data(), bytes.size());
      (void)ignored;
    });
    ASSERT_EQ(write(pty.master, "early", 5), 5);    // typed before the prompt: discarded
    // Seeing the echo proves that the terminal has already processed the early bytes when the wait
    // begins, and it empties the buffer for the echo check at the end.
    EXPECT_EQ(pty.takeEndingIn("early"), "early");  // the terminal's own echo, before the wait
    readOneKey(pty.slave);
    typist.join();

    struct termios after {};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "key: " << name;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << "key: " << name;
    int pending = -1;
    // Bytes left over from a longer key, such as the tail of the five-byte function key, would be
    // counted here.
    ASSERT_EQ(ioctl(pty.slave, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0) << "key: " << name << " left input behind";
    EXPECT_EQ(pty.takeNow(), "") << "key: " << name << " was echoed";
  }
}

}  // namespace
}  // namespace console
