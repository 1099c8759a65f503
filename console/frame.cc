#include "console/frame.h"

#include <algorithm>

namespace console {

namespace {

// ANSI colour number (0-7) of each of the first eight PC colours: the PC
// counts blue, green, red where ANSI counts red, green, blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out += digits[--n];
}

void appendColours(std::string& out, int fg, int bg) {
  out += "\x1b[";
  appendNumber(out, fg < 8 ? 30 + kAnsiOfPc[fg] : 90 + kAnsiOfPc[fg - 8]);
  out += ';';
  appendNumber(out, 40 + kAnsiOfPc[bg & 7]);
  out += 'm';
}

}  // namespace

void appendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

std::string handBackCursor(const Screen& screen, int rows, int columns) {
  std::string out;
  const int visibleRows = std::min(kRows, rows);
  if (visibleRows <= 0 || columns <= 0) return out;
  int lastDrawn = 0;
  for (int r = 1; r <= visibleRows; ++r)
    for (int c = 1; c <= std::min(kColumns, columns); ++c) {
      const unsigned char ch = cellAt(screen, r, c).ch;
      if (ch != ' ' && ch != 0 && ch != 255) {
        lastDrawn = r;
        break;
      }
    }
  // The model's cursor past column 1 stands on a line that holds text.
  const int cursorLine = screen.column > 1 ? screen.row + 1 : screen.row;
  const int row = std::max(lastDrawn + 1, cursorLine);
  if (row <= rows) {
    appendCursorTo(out, row, 1);
  } else {
    // A line feed there scrolls the terminal by one line; the colours reset
    // first, so that the new line takes the terminal's own background.
    appendCursorTo(out, rows, 1);
    out += "\x1b[0m\r\n";
  }
  return out;
}

void renderFrameInto(std::string& out, const Screen& target, const Screen& shown, bool shownValid, int rows,
                     int columns, Charset charset, bool colours) {
  out.clear();
  const int visibleRows = std::min(kRows, rows);
  const int visibleColumns = std::min(kColumns, columns);
  if (visibleRows <= 0 || visibleColumns <= 0) return;

  // Whether the terminal's cursor is showing at this point of the frame.
  bool cursorShowing = shownValid && shown.cursorVisible;
  if (!shownValid) {
    // Default colours, cursor hidden, no autowrap, the whole terminal blank.
    out += "\x1b[0m\x1b[?25l\x1b[?7l\x1b[H\x1b[2J";
  }
  int fg = -1, bg = -1;                   // colours in force on the terminal, -1 unknown
  int cursorRow = -1, cursorColumn = -1;  // where the next glyph lands, -1 unknown
  bool drew = false;
  for (int r = 1; r <= visibleRows; ++r) {
    for (int c = 1; c <= visibleColumns; ++c) {
      const Cell& cell = cellAt(target, r, c);
      if (shownValid && cell == cellAt(shown, r, c)) continue;
      if (cursorShowing) {
        out += "\x1b[?25l";  // no cursor flickering across the changes
        cursorShowing = false;
      }
      drew = true;
      if (r != cursorRow || c != cursorColumn) appendCursorTo(out, r, c);
      if (colours && (cell.fg != fg || cell.bg != bg)) {
        fg = cell.fg & 15;
        bg = cell.bg & 7;
        appendColours(out, fg, bg);
      }
      const std::string_view glyph = glyphIn(charset, cell.ch);
      out += glyph;
      // A terminal may give a non-ASCII glyph another width than one
      // column: after one, the next cell is addressed explicitly.
      cursorRow = glyph.size() == 1 ? r : -1;
      cursorColumn = c + 1;
    }
  }

  const int row = std::clamp(target.row, 1, visibleRows);
  const int column = std::clamp(target.column, 1, visibleColumns);
  if (drew || !shownValid || target.row != shown.row || target.column != shown.column) appendCursorTo(out, row, column);
  if (target.cursorVisible && !cursorShowing) out += "\x1b[?25h";
  if (!target.cursorVisible && cursorShowing) out += "\x1b[?25l";
}

std::string renderFrame(const Screen& target, const Screen& shown, bool shownValid, int rows, int columns,
                        Charset charset, bool colours) {
  std::string out;
  renderFrameInto(out, target, shown, shownValid, rows, columns, charset, colours);
  return out;
}

}  // namespace console
