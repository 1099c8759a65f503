#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace console {

// The real terminal the screen model is mirrored onto.
struct Terminal {
  int fd = -1;             // -1: no terminal, nothing is rendered
  bool onStdout = false;   // fd is standard output itself
  bool ownsFd = false;     // fd was opened on /dev/tty and is closed at the end
  Screen shown;            // what the terminal shows now, as far as known
  bool shownValid = false; // false until the first frame cleared the terminal
  bool dirty = false;      // the model changed since the last frame
  std::int64_t lastFrameNs = 0;
  std::string frame;       // bytes of the frame being built
  int shownRows = 0;       // the terminal's size when the last frame was drawn
  int shownColumns = 0;
  std::uint64_t shownChanges = 0;  // Screen::changes when the last frame was drawn
  bool keyInput = false;   // stdin and stdout are both terminals (the key wait)
  bool failed = false;     // a write to the terminal failed; nothing more is drawn
};

// Standard output when it is not the terminal: the texts of print and print
// line, buffered, line ends as CR LF.
struct StdoutEcho {
  int fd = -1;          // -1: nothing is echoed
  bool broken = false;  // a write failed or stalled; nothing more is written
  std::string buffer;
  bool regularFile = false;  // writes never stall: no poll needed
  bool socket = false;       // written with send(MSG_DONTWAIT)
  bool characterDevice = false;  // e.g. /dev/null: whole buffers once poll says it takes bytes
  int stallTimeoutMs = 2000; // a reader that takes nothing for this long breaks the echo
};

// The UTF-8 form of the code page 437 glyph of `ch`, for every byte 0-255
// (the control range 0-31 and 127 as their PC glyphs, never as controls).
std::string_view cp437Glyph(unsigned char ch);

// The escape sequences and glyphs that bring a terminal of `rows` x `columns`
// showing `shown` (or anything, when `shownValid` is false) to show `target`:
// only the top-left 80 x 25 is drawn, clipped to the terminal, and nothing in
// the output can scroll the terminal.
std::string renderFrame(const Screen& target, const Screen& shown, bool shownValid,
                        int rows, int columns);

// renderFrame into `out` (replacing its content), reusing its storage.
void renderFrameInto(std::string& out, const Screen& target, const Screen& shown,
                     bool shownValid, int rows, int columns);

// The bytes that give a terminal back its usual state at the end of a run:
// colours reset, cursor shown, autowrap on.
std::string_view terminalRestoreBytes();

// Picks the terminal to render on (stdout if it is a terminal, else /dev/tty,
// else none), turns off the echo of typed keys there while the run lasts and
// registers the restore of the terminal with the signal cleanup.
void openTerminal(Terminal& terminal);

// Draws a frame that brings the terminal to show `screen` now, clipped to the
// terminal's current size; does nothing without a terminal or while the
// process is not in the terminal's foreground.
void renderNow(Terminal& terminal, const Screen& screen);

// Final frame, terminal cursor where the model's stands (column 81 shows as
// 80), colours reset, cursor shown, autowrap on, input mode restored and
// /dev/tty closed. Safe to call twice.
void closeTerminal(Terminal& terminal, const Screen& screen);

// After a short pause, discards pending input on `fd`, reads one key press
// without echo (all bytes of a key that sends several), discards what is left
// and restores the input mode. Returns at end of input or on an error.
void readOneKey(int fd);

}  // namespace console
