/*
 * Checks the choice of a charset, the bytes sent for each code page 437 value, and that a rendered
 * frame carries those same bytes. The first two tests call the conversions directly, with codeset
 * and TERM passed in, so the locale and environment play no part. The last one renders a screen,
 * strips the escape sequences and compares the rest with glyphIn applied cell by cell.
 */
#include "console/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "console/frame.h"

namespace console {
namespace {

// TERM is tested before the codeset. After a known name only '-' may follow, so "syncterminal"
// falls through to its codeset; "ibm-437" matches because case and '-' are dropped.
TEST(Charset, FromTheCodesetAndTerm) {
  struct Case {
    const char* codeset;
    const char* term;  // null: unset
    Charset charset;
  } cases[] = {
      {"UTF-8", "xterm-256color", Charset::utf8},
      {"utf8", nullptr, Charset::utf8},
      {"ANSI_X3.4-1968", "xterm", Charset::ascii},  // the C locale
      {"ISO-8859-1", "xterm", Charset::ascii},
      {"", nullptr, Charset::ascii},
      {"CP437", "linux", Charset::cp437},
      {"IBM437", "xterm", Charset::cp437},
      {"ibm-437", "xterm", Charset::cp437},
      // A PC-ANSI terminal takes code page 437 whatever the locale says.
      {"UTF-8", "syncterm", Charset::cp437},
      {"ANSI_X3.4-1968", "ansi-bbs", Charset::cp437},
      {"UTF-8", "pcansi", Charset::cp437},
      {"UTF-8", "pcansi-25", Charset::cp437},
      {"UTF-8", "scoansi", Charset::cp437},
      {"UTF-8", "scoansi-new", Charset::cp437},
      {"UTF-8", "ansi", Charset::utf8},
      {"UTF-8", "syncterminal", Charset::utf8},
      {"UTF-8", "xpcansi", Charset::utf8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(charsetFor(c.codeset, c.term), c.charset) << c.codeset << " " << (c.term ? c.term : "(unset)");
}

TEST(Charset, GlyphsOfEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto ch = static_cast<unsigned char>(byte);
    EXPECT_EQ(glyphIn(Charset::utf8, ch), cp437Glyph(ch)) << byte;
    const std::string_view pc = glyphIn(Charset::cp437, ch);
    const std::string_view ascii = glyphIn(Charset::ascii, ch);
    ASSERT_EQ(pc.size(), 1u) << byte;
    ASSERT_EQ(ascii.size(), 1u) << byte;
    // Never a control byte on the terminal.
    EXPECT_GE(static_cast<unsigned char>(pc[0]), 32) << byte;
    EXPECT_NE(static_cast<unsigned char>(pc[0]), 127) << byte;
    // No cast is needed: a byte of 128 or more fails this check where char is signed (negative)
    // and the next one where it is not.
    EXPECT_GE(ascii[0], 32) << byte;
    EXPECT_LT(ascii[0], 127) << byte;
    if (byte >= 32 && byte != 127) {
      EXPECT_EQ(static_cast<unsigned char>(pc[0]), byte);
    }
    if (byte >= 32 && byte < 127) {
      EXPECT_EQ(static_cast<unsigned char>(ascii[0]), byte);
    }
  }
  // The graph's and the panels' lines in ASCII; other bytes as '?'.
  const std::string pc = "\xDB\xB3\xC0\xC4\xC9\xCD\xBB\xBA\xC8\xBC\x01\x82\xE1";
  // 0xC0 (192) lies in the 180-218 range that gives '+', but its own case comes first and gives
  // '-'.
  EXPECT_EQ(textIn(Charset::ascii, pc), "#!--+=+|++???");
  EXPECT_EQ(textIn(Charset::cp437, pc), "\xDB\xB3\xC0\xC4\xC9\xCD\xBB\xBA\xC8\xBC?\x82\xE1");
  EXPECT_EQ(textIn(Charset::utf8, "\xC9\xDB"), "\xE2\x95\x94\xE2\x96\x88");
}

// The frame with every escape sequence taken out: the glyphs it draws.
std::string glyphsOf(const std::string& frame) {
  std::string glyphs;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] != '\x1b') {
      glyphs += frame[i];
      continue;
    }
    // '[' is itself in the range 0x40-0x7E, so it must be stepped over before the search or it
    // would pass for the final byte.
    ++i;  // '['
    while (i + 1 < frame.size() && !(frame[i + 1] >= 0x40 && frame[i + 1] <= 0x7E)) ++i;
    ++i;  // the final byte
  }
  return glyphs;
}

TEST(Charset, TheFrameSendsEveryCellInItsCharset) {
  Screen screen;
  for (int i = 0; i < kRows * kColumns; ++i)
    screen.cells[static_cast<std::size_t>(i)] = Cell{static_cast<unsigned char>(i % 256), 7, 0};
  for (const Charset charset : {Charset::utf8, Charset::cp437, Charset::ascii}) {
    std::string want;
    for (const Cell& cell : screen.cells) want += glyphIn(charset, cell.ch);
    // With shownValid false no cell is skipped as unchanged, so the frame holds a glyph for every
    // cell.
    EXPECT_EQ(glyphsOf(renderFrame(screen, Screen{}, false, 25, 80, charset)), want) << static_cast<int>(charset);
  }
}

}  // namespace
}  // namespace console
