/*
 * Pins down the exact spacing of the bulletin headings and the exact bytes of the colour lines.
 * Each test runs a table of cases through one or two functions, with lengths chosen around the
 * points where rounding or the 79-character limit changes the result. A failed case names its
 * length or its line.
 */
#include "graph/bulletin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "console/screen.h"
#include "graph/layout.h"
#include "tests/call_fixtures.h"
#include "tests/process.h"

namespace graph {
namespace {

// ---------------------------------------------------------------------------
// Headings and colour lines.

TEST(Bulletin, PlainHeadingCentring) {
  // Half the length is rounded down, so 36 and 37 both get 21 spaces. From 78 on no space is left,
  // and longer headings must come back unchanged.
  struct Case {
    std::size_t length;
    std::size_t spaces;
  } cases[] = {
      {0, 39}, {1, 39}, {2, 38}, {36, 21}, {37, 21}, {49, 15}, {76, 1},
      {77, 1}, {78, 0}, {79, 0}, {80, 0},  {81, 0},  {120, 0},
  };
  for (const auto& c : cases) {
    const std::string heading(c.length, 'x');
    EXPECT_EQ(plainHeading(heading), std::string(c.spaces, ' ') + heading) << "length: " << c.length;
  }
  // Without a board name the title starts in column 22.
  EXPECT_EQ(plainHeading(titleHeading(GraphSettings{})).find('G'), 21u);
}

TEST(Bulletin, ColourHeadingFramedTo79) {
  // An odd remainder goes to the right, as with 0, 36 and 78. At 79 the heading fills the line
  // exactly, and from 80 on it stands without a frame.
  struct Case {
    std::size_t length;
    std::size_t left;
    std::size_t right;
  } cases[] = {
      {0, 39, 40}, {1, 39, 39}, {36, 21, 22}, {49, 15, 15}, {61, 9, 9}, {77, 1, 1},
      {78, 0, 1},  {79, 0, 0},  {80, 0, 0},   {81, 0, 0},   {82, 0, 0}, {130, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string heading(c.length, 'x');
    const std::string framed = std::string(c.left, ' ') + heading + std::string(c.right, ' ');
    EXPECT_EQ(framedHeading(heading), framed) << "length: " << c.length;
    EXPECT_EQ(colourHeadingLine(heading), "\x1B[37;44;1m" + framed + "\x1B[37;44;0m") << "length: " << c.length;
  }
}

TEST(Bulletin, ColourBodyLineTurnsBarsYellow) {
  // The sequences are spelled out instead of taken from the header, so a changed constant there
  // makes the test fail.
  const std::string white = "\x1B[37;44;1m";
  const std::string yellow = "\x1B[33;44;1m";
  const std::string reset = "\x1B[37;44;0m";
  ASSERT_EQ(white.size(), 10u);
  ASSERT_EQ(yellow.size(), 10u);
  struct Case {
    std::string line;
    char bar;
    std::string coloured;
  } cases[] = {
      {"  2 \xB3 \xDB ", '\xDB', white + "  2 \xB3 " + yellow + "\xDB" + white + " " + reset},
      // Both bars of one hour, side by side.
      {" \xDB\xDB", '\xDB', white + " " + yellow + "\xDB" + white + yellow + "\xDB" + white + reset},
      {"    ! ## #", '#',
       white + "    ! " + yellow + "#" + white + yellow + "#" + white + " " + yellow + "#" + white + reset},
      // In ASCII mode a block byte is just a byte, and the reverse.
      {"  0 ----", '#', white + "  0 ----" + reset},
      {"a#b", '\xDB', white + "a#b" + reset},
      {"", '#', white + reset},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colourBodyLine(c.line, c.bar), c.coloured) << "line: " << c.line;
  }
  // A bar in the colour file costs 21 bytes: Yellow, the bar, White.
  const std::string row(79, ' ');
  // The bar replaces a space, so the line grows by the two ten-byte colour sequences alone: 20
  // bytes, not 21.
  std::string withBar = row;
  withBar[48] = '\xDB';
  EXPECT_EQ(colourBodyLine(withBar, '\xDB').size(), colourBodyLine(row, '\xDB').size() + 20);
}

}  // namespace
}  // namespace graph
