/*
 * Applies text output, cursor moves and colour changes to an in-memory grid of cells stored row
 * after row. Printing writes text in pieces that each stay within one row and leaves every move to
 * the next row to lineEnd, the one place that scrolls. The colours in force are copied into cells
 * as they are printed, cleared or scrolled in, so a later setColour does not alter what is already
 * there.
 */
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "base/failure.h"

namespace console {

namespace {

// Row 1, column 1 gives index 0 and row 25, column 80 gives 1999. Nothing is checked: the deferred
// column 81 would give the first cell of the next row.
std::size_t indexOf(int row, int column) { return static_cast<std::size_t>((row - 1) * kColumns + (column - 1)); }

// A space in the colours in force.
Cell blankCell(const Screen& screen) {
  return Cell{' ', static_cast<unsigned char>(screen.fg), static_cast<unsigned char>(screen.bg)};
}

// Scrolls rows 1-24 up by one row; the new row 24 is blank in the current
// colours. Row 25 stays as it is.
void scrollUp(Screen& screen) {
  auto begin = screen.cells.begin();
  // The ranges overlap; copying forwards works because the destination starts before the source.
  std::copy(begin + kColumns, begin + 24 * kColumns, begin);
  std::fill(begin + 23 * kColumns, begin + 24 * kColumns, blankCell(screen));
}

}  // namespace

const Cell& cellAt(const Screen& screen, int row, int column) { return screen.cells[indexOf(row, column)]; }

std::string rowText(const Screen& screen, int row) {
  std::string text;
  text.reserve(kColumns);
  for (int c = 1; c <= kColumns; ++c) text += static_cast<char>(cellAt(screen, row, c).ch);
  return text;
}

void clear(Screen& screen) {
  screen.cells.fill(blankCell(screen));
  screen.row = 1;
  screen.column = 1;
  ++screen.changes;
}

void setColour(Screen& screen, int fg, int bg) {
  // Checked before either field is set, so a refused pair changes nothing and the casts to
  // unsigned char elsewhere lose nothing.
  if (fg < 0 || fg > 15 || bg < 0 || bg > 7)
    throw base::Failure(base::FailureKind::invalidArgument,
                        "Invalid colour " + std::to_string(fg) + " on " + std::to_string(bg));
  screen.fg = fg;
  screen.bg = bg;
}

void locate(Screen& screen, int row, int column, int cursor) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns || cursor < -1 || cursor > 1)
    throw base::Failure(base::FailureKind::invalidArgument, "Invalid cursor position " + std::to_string(row) + "," +
                                                                std::to_string(column) + "," + std::to_string(cursor));
  screen.row = row;
  screen.column = column;
  if (cursor >= 0) screen.cursorVisible = cursor == 1;
  ++screen.changes;
}

void print(Screen& screen, std::string_view text) {
  if (text.empty()) return;
  const std::size_t room = static_cast<std::size_t>(kColumns + 1 - screen.column);
  // From column 78 the room is 3: "ABC" stays on the row, "ABCD" moves down whole. At column 81
  // the room is 0.
  if (text.size() > room && screen.column != 1) lineEnd(screen);
  const unsigned char fg = static_cast<unsigned char>(screen.fg);
  const unsigned char bg = static_cast<unsigned char>(screen.bg);
  std::size_t done = 0;
  while (done < text.size()) {
    // A cursor standing past column 80 moves to column 1 of the next row
    // only now that a further character follows.
    if (screen.column > kColumns) lineEnd(screen);
    // The column is at most 80 here, so a piece has at least one character and the loop advances.
    const std::size_t piece = std::min(text.size() - done, static_cast<std::size_t>(kColumns + 1 - screen.column));
    Cell* cell = &screen.cells[indexOf(screen.row, screen.column)];
    for (std::size_t i = 0; i < piece; ++i) cell[i] = Cell{static_cast<unsigned char>(text[done + i]), fg, bg};
    screen.column += static_cast<int>(piece);
    done += piece;
  }
  ++screen.changes;
}

void printLine(Screen& screen, std::string_view text) {
  print(screen, text);
  lineEnd(screen);
}

void lineEnd(Screen& screen) {
  if (screen.row >= 24) {
    scrollUp(screen);
    screen.row = 24;
  } else {
    ++screen.row;
  }
  screen.column = 1;
  ++screen.changes;
}

}  // namespace console
