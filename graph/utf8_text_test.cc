#include "graph/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace graph {
namespace {

// Every byte above 127 comes back from its glyph; ASCII stays itself; a
// character without a code page 437 glyph gives nothing.
TEST(Cp437Text, TakesBackTheGlyphsOfEveryByte) {
  for (int byte = 128; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(cp437Text(utf8Text(one)), one) << byte;
  }
  EXPECT_EQ(cp437Text("Bj\xC3\xB6rn Smith"), "Bj\x94rn Smith");
  EXPECT_EQ(cp437Text(""), "");
  EXPECT_EQ(cp437Text("\xE2\x82\xAC 5"), std::nullopt);  // the euro sign
  EXPECT_EQ(cp437Text("\xC3"), std::nullopt);            // cut off
}

// A board's name as the bulletins show it: every character that code page
// 437 has as its byte, anything else (control characters included) as '?'.
TEST(Cp437Shown, KeepsWhatTheCodePageHasAndNoControlByte) {
  const struct {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      // clang-format off
      {"Caf\xC3\xA9", "Caf\x82"},
      {"Bj\xC3\xB6rn's BBS", "Bj\x94rn's BBS"},
      {"X\x1B[2J", "X?[2J"},
      {"a\tb\nc\x7F\x07", "a?b?c??"},
      {"C1 \xC2\x9B" "2J", "C1 ?2J"},             // U+009B, the one-byte CSI
      {"raw \x9B" "2J \xC3", "raw ?2J ?"},          // not UTF-8
      {"\xE2\x82\xAC 5 \xF0\x9F\x98\x80", "? 5 ?"},  // no byte for the euro sign or an emoji
      {"\xE2\x94\x80\xE2\x96\x88", "\xC4\xDB"},   // line and block graphics
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437Shown(c.utf8), c.cp437) << c.utf8;
    for (const char byte : cp437Shown(c.utf8)) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << c.utf8;
    }
  }
}

// A board's name as the page and the week's SVG show it: every character as
// written but a control one ('?', as a byte that is not UTF-8) and one that
// reorders or hides text (left out: a right-to-left override cannot turn the
// rest of a title around, a zero-width space cannot hide in a name).
TEST(Utf8Shown, LeavesOutWhatReordersOrHidesText) {
  const struct {
    std::string utf8;
    std::string shown;
  } cases[] = {
      {"Caf\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "Caf\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // Hebrew stays
      {"X\x1B[2J\xC2\x9B\xC3", "X?[2J??"},
      {"Evil\xE2\x80\xAEgpj.exe", "Evilgpj.exe"},                                        // U+202E
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xADz", "z"},                        // U+202A to U+202D
      {"\xE2\x81\xA6y\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "y"},                        // U+2066 to U+2069
      {"x\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8Fw", "xw"},          // U+200B to U+200F
      {"v\xE2\x80\xA8\xE2\x80\xA9\xEF\xBB\xBF\xE2\x81\xA0u", "vu"},                      // separators, U+FEFF, U+2060
      {"\xE2\x80\x90\xE2\x80\xB0\xE2\x81\xB0", "\xE2\x80\x90\xE2\x80\xB0\xE2\x81\xB0"},  // their neighbours stay
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Shown(c.utf8), c.shown) << c.shown;
}

}  // namespace
}  // namespace graph
