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

}  // namespace
}  // namespace graph
