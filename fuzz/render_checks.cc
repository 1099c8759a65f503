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

#include "app/hourbar/options.h"
#include "base/failure.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/numeric_value.h"
#include "callers_log/tally_testing.h"
#include "console/charset.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/frame.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "records/call_date.h"
#include "records/call_tally.h"
#include "records/hour_tally.h"

#include "fuzz/check_support.h"
#include "testing/ansi_emulator.h"

namespace fuzz {

namespace {

using callers_log::NumberStatus;
using testing_support::AnsiEmulator;
using testing_support::ansiOfPc;
using testing_support::decodeUtf8;
using testing_support::EmulatedCell;
using testing_support::emulatorOf;
using testing_support::isControlCode;
using testing_support::playFrame;

// ---------------------------------------------------------------------------
// The renderer: a terminal emulator for what it may send.

std::string checkGlyphTable() {
  // Gathers the glyphs of bytes 1 to 255 to find duplicates. Two bytes with one glyph would let a
  // wrong character on the screen pass the comparison in checkRender.
  std::vector<std::string> seen;
  for (int ch = 0; ch < 256; ++ch) {
    const std::string_view glyph = console::cp437Glyph(static_cast<unsigned char>(ch));
    std::size_t i = 0;
    const long code = glyph.empty() ? -1 : decodeUtf8(glyph, i);
    // decodeUtf8 moves i past what it decoded, so an i short of the end means that more than one
    // character was sent. Either would upset the count of one column for one cell.
    if (code < 0 || i != glyph.size()) return "glyph of byte " + std::to_string(ch) + " is not one UTF-8 character";
    if (isControlCode(code)) return "glyph of byte " + std::to_string(ch) + " is a control character";
    if (ch != 0) seen.emplace_back(glyph);  // 0 shows as a blank, like the space
  }
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return "two bytes share a glyph";
  return {};
}

// Uses five bytes of input for one run of cells. The run may go on into the next row and stops at
// the last cell of the screen.
void drawOn(console::Screen& screen, Reader& in) {
  const int row = 1 + static_cast<int>(in.byte() % 25);
  const int column = 1 + static_cast<int>(in.byte() % 80);
  const unsigned length = in.byte() % 120;
  const auto ch = static_cast<unsigned char>(in.byte());
  const unsigned colours = in.byte();
  std::size_t index = static_cast<std::size_t>((row - 1) * console::kColumns + (column - 1));
  for (unsigned k = 0; k < length && index < screen.cells.size(); ++k, ++index)
    screen.cells[index] =
        console::Cell{static_cast<unsigned char>(ch + k % 3), static_cast<unsigned char>(colours & 15),
                      static_cast<unsigned char>(colours >> 4 & 7)};
}

void placeCursor(console::Screen& screen, Reader& in) {
  screen.row = 1 + static_cast<int>(in.byte() % 25);
  // The column can be 81, one past the range drawOn starts in, so that the clamping of the cursor
  // is tested too.
  screen.column = 1 + static_cast<int>(in.byte() % 81);
  screen.cursorVisible = in.byte() & 1;
}

}  // namespace

std::string checkRender(std::string_view bytes) {
  // The table does not depend on the input, so it is checked once in the process and the result is
  // kept for the later calls.
  static const std::string glyphTable = checkGlyphTable();
  if (!glyphTable.empty()) return glyphTable;

  Reader in{bytes};
  const unsigned flags = in.byte();
  // Bit 0 decides whether the terminal already shows the earlier screen; the charset is taken from
  // the bits above it. Flags of 5 mean a valid screen and charset number 2.
  const bool shownValid = flags & 1;
  // Sizes run from 1 x 1 to 40 x 120, so the terminal can be smaller or larger than the screen in
  // either direction.
  const int rows = 1 + static_cast<int>(in.byte() % 40);
  const int columns = 1 + static_cast<int>(in.byte() % 120);
  console::Screen target;
  console::Screen before;
  placeCursor(target, in);
  placeCursor(before, in);
  while (!in.rest.empty()) {
    const unsigned which = in.byte() % 3;  // the target, the screen shown, or both
    // The copy remembers where the operation starts. When both screens are drawn on, the second
    // drawing reads the same bytes again, so both get the same run and the reader moves on by one
    // operation only.
    Reader op = in;
    if (which != 1) drawOn(target, in);
    if (which != 0) drawOn(before, which == 2 ? op : in);
    if (which == 2) in = op;
  }

  // The terminal's charset; a code page 437 frame is played with its bytes
  // above 127 turned into the glyphs a PC-ANSI terminal shows for them.
  const console::Charset charset = static_cast<console::Charset>((flags >> 1) % 3);
  // Gives the UTF-8 text the emulator must hold for a screen byte. In code page 437 the byte sent
  // is mapped once more to its glyph, as is done for the frame below.
  auto glyphShown = [charset](unsigned char ch) -> std::string {
    const std::string_view sent = console::glyphIn(charset, ch);
    if (charset == console::Charset::cp437)
      return std::string(console::cp437Glyph(static_cast<unsigned char>(sent[0])));
    return std::string(sent);
  };
  std::string frame = console::renderFrame(target, before, shownValid, rows, columns, charset);
  if (charset == console::Charset::cp437) {
    std::string played;
    for (const char c : frame) {
      // Bytes below 128 pass unchanged, which keeps the escape sequences intact for the emulator.
      if (static_cast<unsigned char>(c) >= 0x80)
        played += console::cp437Glyph(static_cast<unsigned char>(c));
      else
        played += c;
    }
    frame = played;
  }
  AnsiEmulator term = emulatorOf(rows, columns);
  // Only the part that terminal and screen have in common is filled in, compared and used to clamp
  // the cursor.
  const int areaRows = std::min(rows, console::kRows);
  const int areaColumns = std::min(columns, console::kColumns);
  if (shownValid) {
    // The terminal shows `before` and is in the state an earlier frame left.
    term.autowrap = false;
    term.cursorVisible = before.cursorVisible;
    // The earlier cursor may lie outside the area, so it starts from the clamped position, by the
    // same rule as the final check.
    term.row = std::clamp(before.row, 1, areaRows);
    term.column = std::clamp(before.column, 1, areaColumns);
    // No real colour equals -100, so a frame that writes text without first setting its colours
    // shows up in the cell comparison.
    term.fg = term.bg = -100;  // unknown
    for (int r = 1; r <= areaRows; ++r)
      for (int c = 1; c <= areaColumns; ++c) {
        const console::Cell& cell = console::cellAt(before, r, c);
        term.at(r, c) = EmulatedCell{glyphShown(cell.ch), ansiOfPc(cell.fg & 15), ansiOfPc(cell.bg & 7)};
      }
  }
  if (std::string broken = playFrame(frame, term, areaRows, areaColumns); !broken.empty())
    return broken + " (terminal " + std::to_string(rows) + " x " + std::to_string(columns) + ")";

  for (int r = 1; r <= areaRows; ++r) {
    for (int c = 1; c <= areaColumns; ++c) {
      const console::Cell& want = console::cellAt(target, r, c);
      const EmulatedCell& got = term.at(r, c);
      // The cells hold PC colour numbers and the emulator ANSI ones, so the wanted colours are
      // converted before they are compared.
      const int fg = ansiOfPc(want.fg & 15);
      const int bg = ansiOfPc(want.bg & 7);
      if (charset == console::Charset::ascii && (got.glyph.size() != 1 || got.glyph[0] < 0x20 || got.glyph[0] > 0x7E))
        return "row " + std::to_string(r) + ", column " + std::to_string(c) + " shows " + shown(got.glyph) +
               " on an ASCII terminal";
      if (got.glyph != glyphShown(want.ch) || got.fg != fg || got.bg != bg)
        return "row " + std::to_string(r) + ", column " + std::to_string(c) + " shows " + shown(got.glyph) + " in " +
               std::to_string(got.fg) + " on " + std::to_string(got.bg) + ", not byte " + std::to_string(want.ch) +
               " in " + std::to_string(fg) + " on " + std::to_string(bg) + " (terminal " + std::to_string(rows) +
               " x " + std::to_string(columns) + ")";
    }
  }
  // A target column of 81 on a terminal 40 columns wide has to end up in column 40.
  const int wantRow = std::clamp(target.row, 1, areaRows);
  const int wantColumn = std::clamp(target.column, 1, areaColumns);
  if (term.row != wantRow || term.column != wantColumn)
    return "cursor at row " + std::to_string(term.row) + ", column " + std::to_string(term.column) + ", not row " +
           std::to_string(wantRow) + ", column " + std::to_string(wantColumn);
  if (term.cursorVisible != target.cursorVisible)
    return std::string("cursor ") + (term.cursorVisible ? "shown" : "hidden") + " against the screen";
  return {};
}

}  // namespace fuzz
