#pragma once

// A small terminal emulator for the tests and the fuzz checks: it takes what
// a frame may contain (cursor position, colours, erase display, cursor and
// autowrap modes, UTF-8 glyphs) and reports anything else.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A cell of the emulated terminal; colours are ANSI numbers (0-15, -1 for the
// default).
struct EmulatedCell {
  std::string glyph = "?";  // unknown until drawn or cleared
  int fg = -100;
  int bg = -100;
};

// The emulated terminal and its state; rows and columns count from 1.
struct AnsiEmulator {
  int rows = 25;
  int columns = 80;
  std::vector<EmulatedCell> cells;
  int row = 1;
  int column = 1;
  bool cursorVisible = true;
  bool autowrap = true;
  int fg = -1;  // ANSI 0-15, -1 default
  int bg = -1;
  int glyphsWritten = 0;
  EmulatedCell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))]; }
};

// An emulator of `rows` x `columns` whose cells are all unknown.
AnsiEmulator emulatorOf(int rows, int columns);

// The ANSI colour number (0-15) a PC colour (0-15) shows as: ANSI counts
// red, green, blue where the PC counts blue, green, red.
int ansiOfPc(int pc);

// The code point of the UTF-8 sequence at `text[i]`, advancing `i`; -1 when
// it is not valid UTF-8.
long decodeUtf8(std::string_view text, std::size_t& i);

// Whether a code point is a C0 or C1 control character or DEL.
bool isControlCode(long code);

// Plays `frame` on `term`; "" when it holds nothing a terminal could take
// for more than the known sequences, and glyphs only inside the top-left
// `areaRows` x `areaColumns`, else what it held.
std::string playFrame(std::string_view frame, AnsiEmulator& term, int areaRows, int areaColumns);

}  // namespace testing_support
