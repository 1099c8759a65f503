/*
 * Plays terminal output into a grid of cells, so that what a frame draws can be compared as text
 * and colours. A frame is read from front to back: escape sequences change the cursor, colours or
 * modes held in the emulator, and other bytes are decoded as UTF-8 glyphs and stored with the
 * current colours. That state carries over from one frame to the next. Playing stops at the first
 * thing not accepted, with a message; an empty string means the whole frame was played.
 */
#include "testing/ansi_emulator.h"

#include <cstdio>

namespace testing_support {

AnsiEmulator emulatorOf(int rows, int columns) {
  AnsiEmulator term;
  term.rows = rows;
  term.columns = columns;
  term.cells.assign(static_cast<std::size_t>(rows * columns), EmulatedCell{});
  return term;
}

// Takes 0 to 15. The two numberings swap the red and blue bits, so 1 becomes 4, and the bright
// half keeps its offset of 8: 12 becomes 8 + 4 = 12.
int ansiOfPc(int pc) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return pc < 8 ? kAnsi[pc] : 8 + kAnsi[pc - 8];
}

// Moves `i` past the character only on success; on -1 it stays at the lead byte. `i` must be
// inside `text`.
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
  // Rejects overlong forms, surrogates and codes past the Unicode range: C0 80 decodes to 0, below
  // the 0x80 that two bytes must reach.
  const long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  i += static_cast<std::size_t>(length);
  return code;
}

bool isControlCode(long code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string playFrame(std::string_view frame, AnsiEmulator& term, int areaRows, int areaColumns) {
  std::size_t i = 0;
  while (i < frame.size()) {
    const auto c = static_cast<unsigned char>(frame[i]);
    if (c == 0x1B) {
      if (i + 1 >= frame.size() || frame[i + 1] != '[') return "ESC not followed by [ at offset " + std::to_string(i);
      std::size_t j = i + 2;
      std::string params;
      while (j < frame.size() && ((frame[j] >= '0' && frame[j] <= '9') || frame[j] == ';' || frame[j] == '?'))
        params += frame[j++];
      // A sequence must end in the frame it starts in; none is continued by the next call.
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
          // Bright foregrounds land on 8 to 15, so 94 gives 12.
          term.fg = a >= 90 ? a - 90 + 8 : a - 30;
          term.bg = b - 40;
        } else {
          return "unexpected colour sequence " + sequence;
        }
      } else if (final == 'J' && params == "2") {
        // Clearing fills with the current colours and leaves the cursor where it is.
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
    // The area may be smaller than the terminal, and the cursor may rest outside it as long as
    // nothing is drawn there.
    if (term.row > areaRows || term.column > areaColumns)
      return "a glyph drawn outside the area, at row " + std::to_string(term.row) + ", column " +
             std::to_string(term.column);
    term.at(term.row, term.column) = EmulatedCell{std::string(frame.substr(start, i - start)), term.fg, term.bg};
    ++term.glyphsWritten;
    ++term.column;  // no wrap: a glyph past the edge is caught before it is drawn
  }
  return {};
}

}  // namespace testing_support
