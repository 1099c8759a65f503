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
};

// Standard output when it is not the terminal: the texts of print and print
// line, buffered, line ends as CR LF.
struct StdoutEcho {
  int fd = -1;          // -1: nothing is echoed
  bool broken = false;  // a write failed or stalled; nothing more is written
  std::string buffer;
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

}  // namespace console
