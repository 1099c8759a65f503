#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// One character cell: a code page 437 byte and a PC colour pair.
struct Cell {
  unsigned char ch = ' ';
  unsigned char fg = 7;  // 0-15
  unsigned char bg = 0;  // 0-7
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The 80 x 25 PC text screen: cells, cursor and the colours in force.
// Rows and columns count from 1. `column` is 81 after a character was written
// in column 80: the wrap to the next row is deferred until a further
// character follows.
struct Screen {
  std::array<Cell, kRows * kColumns> cells{};
  int row = 1;
  int column = 1;
  int fg = 7;
  int bg = 0;
  bool cursorVisible = false;
  std::uint64_t changes = 0;  // grows with every operation that changes cells or cursor
};

// The cell at `row`, `column` (both from 1).
const Cell& cellAt(const Screen& screen, int row, int column);

// The 80 character bytes of `row`.
std::string rowText(const Screen& screen, int row);

// Rows 1-25 become spaces in the current colours; cursor to row 1, column 1.
void clear(Screen& screen);

// Later output uses foreground `fg` (0-15) on background `bg` (0-7); other
// values are an invalid-argument failure.
void setColour(Screen& screen, int fg, int bg);

// Moves the cursor to `row` (1-25), `column` (1-80), and shows it (`cursor` 1)
// or hides it (0) unless `cursor` is -1; other values are an invalid-argument
// failure.
void locate(Screen& screen, int row, int column, int cursor = -1);

// Writes `text` at the cursor in the current colours. A text that does not
// fit in the rest of the row starts with a line end unless the cursor is in
// column 1; past column 80 the text goes on in column 1 of the next row.
void print(Screen& screen, std::string_view text);

// print, then a line end: cursor to column 1 of the next row. A line end on
// row 24 or 25 scrolls rows 1-24 up by one and leaves the cursor on row 24;
// row 25 never scrolls.
void printLine(Screen& screen, std::string_view text);

// A line end alone (the same as printLine with an empty text).
void lineEnd(Screen& screen);

}  // namespace console
