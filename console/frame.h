#pragma once

// The frame renderer: the bytes that bring a terminal from what it shows to
// what the screen model holds. Pure: it writes nothing anywhere.

#include <string>

#include "console/charset.h"
#include "console/screen.h"

namespace console {

// The escape sequences and glyphs that bring a terminal of `rows` x `columns`
// showing `shown` (or anything, when `shownValid` is false) to show `target`:
// only the top-left 80 x 25 is drawn, clipped to the terminal, and nothing in
// the output can scroll the terminal. The glyphs are sent as a terminal of
// `charset` takes them; without `colours` every cell is drawn in the
// terminal's own colours (no colour sequence is sent).
std::string renderFrame(const Screen& target, const Screen& shown, bool shownValid, int rows, int columns,
                        Charset charset = Charset::utf8, bool colours = true);

// renderFrame into `out` (replacing its content), reusing its storage.
void renderFrameInto(std::string& out, const Screen& target, const Screen& shown, bool shownValid, int rows,
                     int columns, Charset charset = Charset::utf8, bool colours = true);

// Appends the escape sequence that puts the cursor at `row`, `column`
// (from 1).
void appendCursorTo(std::string& out, int row, int column);

// The bytes that, after the last frame of `screen` on a terminal of `rows` x
// `columns`, put the cursor at the start of a line below what was drawn
// (below the last row holding a glyph, and not above the model's cursor),
// with a line feed on the terminal's last row when the drawing reaches it, so
// that whatever the terminal shows next starts on a line of its own.
std::string handBackCursor(const Screen& screen, int rows, int columns);

}  // namespace console
