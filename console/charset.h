#pragma once

#include <string>
#include <string_view>

namespace console {

// The bytes a terminal takes for the code page 437 glyphs of the screen.
enum class Charset {
  utf8,   // the glyphs in UTF-8
  cp437,  // the code page 437 bytes themselves (a PC-ANSI terminal)
  ascii,  // the graph's ASCII forms, '?' for what has none
};

// The charset of a terminal whose locale codeset is `codeset` and whose TERM
// is `term` (null when unset): cp437 for a PC-ANSI TERM (ansi-bbs, pcansi,
// syncterm, scoansi, also with a "-suffix") or a CP437/IBM437 codeset, utf8 for
// a UTF-8 codeset, ascii otherwise.
Charset charsetFor(std::string_view codeset, const char* term);

// charsetFor the codeset of LC_CTYPE (nl_langinfo; the program has called
// setlocale(LC_CTYPE, "")) and the environment's TERM.
Charset terminalCharset();

// What a terminal of `charset` is sent for the code page 437 byte `ch`: its
// glyph in UTF-8; the byte itself (controls as '?', NUL as a space); or the
// ASCII form the graph has without PC graphics (block '#', vertical line '!',
// horizontal line and the axis corner '-', other lines '=', '|' and '+',
// blanks as spaces) and '?' for any other byte outside printable ASCII.
std::string_view glyphIn(Charset charset, unsigned char ch);

// Code page 437 `text` as a terminal of `charset` takes it, byte by byte.
std::string textIn(Charset charset, std::string_view text);

}  // namespace console
