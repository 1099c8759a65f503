// The terminal renderer played on a small terminal emulator.
#include "fuzz/checks.h"


#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "base/failure.h"
#include "app/options.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/frame.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "tally/call_date.h"
#include "tally/call_tally.h"
#include "tally/callers_log_reader.h"
#include "tally/hour_tally.h"
#include "tally/numeric_value.h"
#include "tally/tally_testing.h"

#include "fuzz/check_support.h"

namespace fuzz {

namespace {

using tally::NumberStatus;

// ---------------------------------------------------------------------------
// The renderer: a terminal emulator for what it may send.

// The ANSI colour of each PC colour 0-7 (ANSI counts red, green, blue; the
// PC blue, green, red).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct EmulatedCell {
  std::string glyph = "?";  // unknown until drawn or cleared
  int fg = -100;
  int bg = -100;
};

struct Emulator {
  int rows = 25;
  int columns = 80;
  std::vector<EmulatedCell> cells;
  int row = 1;
  int column = 1;
  bool cursorVisible = true;
  bool autowrap = true;
  int fg = -1;  // ANSI 0-15, -1 default
  int bg = -1;
  EmulatedCell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))]; }
};

// The code point of the UTF-8 sequence at `text[i]`, advancing `i`; -1 when
// it is not valid UTF-8.
long decodeUtf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return -1;
  long code = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next >> 6) != 2) return -1;
    code = code << 6 | (next & 0x3F);
  }
  const long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  i += static_cast<std::size_t>(length);
  return code;
}

bool isControlCode(long code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Plays `frame` on `term`; "" when it holds nothing a terminal could take
// for more than the known sequences and glyphs placed inside the area.
std::string playFrame(std::string_view frame, Emulator& term, int areaRows, int areaColumns) {
  std::size_t i = 0;
  while (i < frame.size()) {
    const auto c = static_cast<unsigned char>(frame[i]);
    if (c == 0x1B) {
      if (i + 1 >= frame.size() || frame[i + 1] != '[') return "ESC not followed by [ at offset " + std::to_string(i);
      std::size_t j = i + 2;
      std::string params;
      while (j < frame.size() && ((frame[j] >= '0' && frame[j] <= '9') || frame[j] == ';' || frame[j] == '?'))
        params += frame[j++];
      if (j >= frame.size()) return "escape sequence cut short at offset " + std::to_string(i);
      const char final = frame[j];
      const std::string sequence = "ESC[" + params + final;
      i = j + 1;
      if (final == 'H') {
        int r = 1, col = 1;
        if (!params.empty() && std::sscanf(params.c_str(), "%d;%d", &r, &col) != 2)
          return "cursor position without row and column: " + sequence;
        if (r < 1 || r > term.rows || col < 1 || col > term.columns)
          return "cursor moved off the terminal: " + sequence;
        term.row = r;
        term.column = col;
      } else if (final == 'm') {
        int a = -1, b = -1;
        if (params == "0") {
          term.fg = term.bg = -1;
        } else if (std::sscanf(params.c_str(), "%d;%d", &a, &b) == 2 &&
                   ((a >= 30 && a <= 37) || (a >= 90 && a <= 97)) && b >= 40 && b <= 47) {
          term.fg = a >= 90 ? a - 90 + 8 : a - 30;
          term.bg = b - 40;
        } else {
          return "unexpected colour sequence " + sequence;
        }
      } else if (final == 'J' && params == "2") {
        for (EmulatedCell& cell : term.cells) cell = EmulatedCell{" ", term.fg, term.bg};
      } else if ((final == 'l' || final == 'h') && params == "?25") {
        term.cursorVisible = final == 'h';
      } else if ((final == 'l' || final == 'h') && params == "?7") {
        term.autowrap = final == 'h';
      } else {
        return "unexpected escape sequence " + sequence;
      }
      continue;
    }
    const std::size_t start = i;
    const long code = decodeUtf8(frame, i);
    if (code < 0) return "invalid UTF-8 at offset " + std::to_string(start);
    if (isControlCode(code)) return "control character " + std::to_string(code) + " at offset " + std::to_string(start);
    if (term.autowrap) return "a glyph drawn with autowrap on (the last column would scroll)";
    if (term.row > areaRows || term.column > areaColumns)
      return "a glyph drawn outside the area, at row " + std::to_string(term.row) + ", column " +
             std::to_string(term.column);
    term.at(term.row, term.column) = EmulatedCell{std::string(frame.substr(start, i - start)), term.fg, term.bg};
    ++term.column;  // no wrap: a glyph past the edge is caught before it is drawn
  }
  return {};
}

std::string checkGlyphTable() {
  std::vector<std::string> seen;
  for (int ch = 0; ch < 256; ++ch) {
    const std::string_view glyph = console::cp437Glyph(static_cast<unsigned char>(ch));
    std::size_t i = 0;
    const long code = glyph.empty() ? -1 : decodeUtf8(glyph, i);
    if (code < 0 || i != glyph.size()) return "glyph of byte " + std::to_string(ch) + " is not one UTF-8 character";
    if (isControlCode(code)) return "glyph of byte " + std::to_string(ch) + " is a control character";
    if (ch != 0) seen.emplace_back(glyph);  // 0 shows as a blank, like the space
  }
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return "two bytes share a glyph";
  return {};
}

void drawOn(console::Screen& screen, Reader& in) {
  const int row = 1 + static_cast<int>(in.byte() % 25);
  const int column = 1 + static_cast<int>(in.byte() % 80);
  const unsigned length = in.byte() % 120;
  const auto ch = static_cast<unsigned char>(in.byte());
  const unsigned colours = in.byte();
  std::size_t index = static_cast<std::size_t>((row - 1) * console::kColumns + (column - 1));
  for (unsigned k = 0; k < length && index < screen.cells.size(); ++k, ++index)
    screen.cells[index] = console::Cell{static_cast<unsigned char>(ch + k % 3), static_cast<unsigned char>(colours & 15),
                                        static_cast<unsigned char>(colours >> 4 & 7)};
}

void placeCursor(console::Screen& screen, Reader& in) {
  screen.row = 1 + static_cast<int>(in.byte() % 25);
  screen.column = 1 + static_cast<int>(in.byte() % 81);
  screen.cursorVisible = in.byte() & 1;
}

}  // namespace

std::string checkRender(std::string_view bytes) {
  static const std::string glyphTable = checkGlyphTable();
  if (!glyphTable.empty()) return glyphTable;

  Reader in{bytes};
  const unsigned flags = in.byte();
  const bool shownValid = flags & 1;
  const int rows = 1 + static_cast<int>(in.byte() % 40);
  const int columns = 1 + static_cast<int>(in.byte() % 120);
  console::Screen target;
  console::Screen before;
  placeCursor(target, in);
  placeCursor(before, in);
  while (!in.rest.empty()) {
    const unsigned which = in.byte() % 3;  // the target, the screen shown, or both
    Reader op = in;
    if (which != 1) drawOn(target, in);
    if (which != 0) drawOn(before, which == 2 ? op : in);
    if (which == 2) in = op;
  }

  const std::string frame = console::renderFrame(target, before, shownValid, rows, columns);
  Emulator term;
  term.rows = rows;
  term.columns = columns;
  term.cells.assign(static_cast<std::size_t>(rows * columns), EmulatedCell{});
  const int areaRows = std::min(rows, console::kRows);
  const int areaColumns = std::min(columns, console::kColumns);
  if (shownValid) {
    // The terminal shows `before` and is in the state an earlier frame left.
    term.autowrap = false;
    term.cursorVisible = before.cursorVisible;
    term.row = std::clamp(before.row, 1, areaRows);
    term.column = std::clamp(before.column, 1, areaColumns);
    term.fg = term.bg = -100;  // unknown
    for (int r = 1; r <= areaRows; ++r)
      for (int c = 1; c <= areaColumns; ++c) {
        const console::Cell& cell = console::cellAt(before, r, c);
        term.at(r, c) = EmulatedCell{std::string(console::cp437Glyph(cell.ch)),
                                     cell.fg < 8 ? kAnsiOfPc[cell.fg] : 8 + kAnsiOfPc[cell.fg - 8],
                                     kAnsiOfPc[cell.bg & 7]};
      }
  }
  if (std::string broken = playFrame(frame, term, areaRows, areaColumns); !broken.empty())
    return broken + " (terminal " + std::to_string(rows) + " x " + std::to_string(columns) + ")";

  for (int r = 1; r <= areaRows; ++r) {
    for (int c = 1; c <= areaColumns; ++c) {
      const console::Cell& want = console::cellAt(target, r, c);
      const EmulatedCell& got = term.at(r, c);
      const int fg = want.fg < 8 ? kAnsiOfPc[want.fg] : 8 + kAnsiOfPc[want.fg - 8];
      const int bg = kAnsiOfPc[want.bg & 7];
      if (got.glyph != console::cp437Glyph(want.ch) || got.fg != fg || got.bg != bg)
        return "row " + std::to_string(r) + ", column " + std::to_string(c) + " shows " + shown(got.glyph) +
               " in " + std::to_string(got.fg) + " on " + std::to_string(got.bg) + ", not byte " +
               std::to_string(want.ch) + " in " + std::to_string(fg) + " on " + std::to_string(bg) +
               " (terminal " + std::to_string(rows) + " x " + std::to_string(columns) + ")";
    }
  }
  const int wantRow = std::clamp(target.row, 1, areaRows);
  const int wantColumn = std::clamp(target.column, 1, areaColumns);
  if (term.row != wantRow || term.column != wantColumn)
    return "cursor at row " + std::to_string(term.row) + ", column " + std::to_string(term.column) +
           ", not row " + std::to_string(wantRow) + ", column " + std::to_string(wantColumn);
  if (term.cursorVisible != target.cursorVisible)
    return std::string("cursor ") + (term.cursorVisible ? "shown" : "hidden") + " against the screen";
  return {};
}

}  // namespace fuzz
