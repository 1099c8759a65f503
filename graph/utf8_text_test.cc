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
  EXPECT_EQ(cp437Text("\xC3"), std::nullopt);             // cut off
}

// A board's name as the bulletins show it: every character that code page
// 437 has as its byte, anything else (control characters included) as '?'.
TEST(Cp437Shown, KeepsWhatTheCodePageHasAndNoControlByte) {
  const struct {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"Caf\xC3\xA9", "Caf\x82"},
      {"Bj\xC3\xB6rn's BBS", "Bj\x94rn's BBS"},
      {"X\x1B[2J", "X?[2J"},
      {"a\tb\nc\x7F\x07", "a?b?c??"},
      {"C1 \xC2\x9B" "2J", "C1 ?2J"},             // U+009B, the one-byte CSI
      {"raw \x9B" "2J \xC3", "raw ?2J ?"},          // not UTF-8
      {"\xE2\x82\xAC 5 \xF0\x9F\x98\x80", "? 5 ?"},  // no byte for the euro sign or an emoji
      {"\xE2\x94\x80\xE2\x96\x88", "\xC4\xDB"},   // line and block graphics
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437Shown(c.utf8), c.cp437) << c.utf8;
    for (const char byte : cp437Shown(c.utf8)) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << c.utf8;
    }
  }
}

}  // namespace
}  // namespace graph
