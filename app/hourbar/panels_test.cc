/*
 * Draws each panel on a cleared in-memory console and compares the whole screen with one that
 * expectPanel builds from its own frame rules. Most usage texts are spelled out here, while the
 * credit texts are read back from the screen, so for those the position, colour and centring are
 * tested but not the wording. The title test then draws a progress line over its panel to show
 * that the frame's sides survive.
 */
#include "app/hourbar/panels.h"

#include <gtest/gtest.h>

#include <string>

#include "base/trim.h"

namespace app {
namespace {

// The console the panels are drawn on.
using namespace console;

// Unsigned so that they compare directly with Cell::ch; as plain char these values would be
// negative where char is signed.
constexpr unsigned char kUpperLeft = 201, kUpperRight = 187, kLowerLeft = 200, kLowerRight = 188, kHorizontal = 205,
                        kVertical = 186;
const std::string kTitle = "[ BLUEMOON Hour Call Graph Utility ]";

struct Text {
  int row, column;
  std::string text;
};

// The cells a frame of `width` x `height` at `top`, `left` and the texts
// must leave, every other cell blank in 7 on 0; compared cell by cell.
void expectPanel(const Screen& screen, int top, int left, int width, int height, const std::vector<Text>& texts,
                 const std::string& what) {
  Screen expected;
  // Rows and columns count from 1 and the cells lie row after row from index 0, so row 3, column 6
  // is index 2 * kColumns + 5.
  auto put = [&expected](int r, int c, unsigned char ch, int fg, int bg) {
    expected.cells[static_cast<std::size_t>((r - 1) * kColumns + c - 1)] =
        Cell{ch, static_cast<unsigned char>(fg), static_cast<unsigned char>(bg)};
  };
  const int right = left + width - 1, bottom = top + height - 1;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      // Later tests override earlier ones: a corner is first given the horizontal, then the
      // vertical, and last its own character.
      unsigned char ch = ' ';
      if (r == top || r == bottom) ch = kHorizontal;
      if (c == left || c == right) ch = kVertical;
      if (r == top && c == left) ch = kUpperLeft;
      if (r == top && c == right) ch = kUpperRight;
      if (r == bottom && c == left) ch = kLowerLeft;
      if (r == bottom && c == right) ch = kLowerRight;
      put(r, c, ch, 10, 1);
    }
  // The title has 36 characters. For the usage panel (left 6, width 68) this gives 6 + 1 + (66 -
  // 36) / 2 = 22, and for the title panel (left 11, width 60) 11 + 1 + (58 - 36) / 2 = 23, the
  // columns both tests also check directly.
  const int titleColumn = left + 1 + (width - 2 - static_cast<int>(kTitle.size())) / 2;
  for (std::size_t i = 0; i < kTitle.size(); ++i)
    put(top, titleColumn + static_cast<int>(i), static_cast<unsigned char>(kTitle[i]), 10, 1);
  for (const auto& t : texts) {
    // The last character must stand left of the right border, or the text would overwrite the
    // expected frame. The assertion leaves only this helper; the calling test goes on.
    ASSERT_LT(t.column + static_cast<int>(t.text.size()) - 1, right) << what << ": " << t.text;
    for (std::size_t i = 0; i < t.text.size(); ++i)
      put(t.row, t.column + static_cast<int>(i), static_cast<unsigned char>(t.text[i]), 15, 1);
  }
  // Covers the cells outside the frame too, so anything drawn beyond the panel fails here.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& got = cellAt(screen, r, c);
      const Cell& want = cellAt(expected, r, c);
      EXPECT_EQ(got, want) << what << ", cell " << r << "," << c << ": got '" << got.ch << "' " << int(got.fg) << " on "
                           << int(got.bg) << ", want '" << want.ch << "' " << int(want.fg) << " on " << int(want.bg);
    }
}

// The texts standing on `row` of the screen between two columns, as shown.
std::string textAt(const Screen& screen, int row, int column, std::size_t length) {
  return rowText(screen, row).substr(static_cast<std::size_t>(column - 1), length);
}

TEST(UsagePanel, FrameTextsColoursAndCursor) {
  Console console;
  clear(console);
  showUsagePanel(console);
  const Screen& s = console.screen;

  EXPECT_EQ(cellAt(s, 3, 6).ch, kUpperLeft);
  EXPECT_EQ(cellAt(s, 3, 73).ch, kUpperRight);
  EXPECT_EQ(cellAt(s, 17, 6).ch, kLowerLeft);
  EXPECT_EQ(cellAt(s, 17, 73).ch, kLowerRight);
  EXPECT_EQ(textAt(s, 3, 22, kTitle.size()), kTitle);
  EXPECT_EQ(textAt(s, 9, 10, 24), "Where :-  /B - Bulletin ");

  // The 63 characters from column 10 end at column 72, just inside the right border at column 73.
  const std::string credit = textAt(s, 5, 10, 63);
  const std::string creditText(base::trimRight(credit));
  EXPECT_FALSE(creditText.empty()) << "a credit line on row 5";
  expectPanel(s, 3, 6, 68, 15,
              {{4, 10, "HOURBAR ver " HOURBAR_VERSION},
               {5, 10, creditText},
               {7, 10, "HOURBAR /B BULLET1 /N Waypoint BBS /C /P /S"},
               {9, 10, "Where :-  /B - Bulletin filename where graph to be written"},
               {10, 25, "If not specified then graph is drawn on screen"},
               {11, 20, "/C - Produces an ANSI colour Bulletin (.CLR)"},
               {12, 20, "/N - The name of YOUR Bulletin Board"},
               {13, 20, "/P - Use IBM-PC graphics"},
               {14, 25, "If no /P, uses ASCII characters"},
               {15, 20, "/S - Display graph to screen only"}},
              "usage panel");
  // Row 17 is also the frame's bottom row (3 + 15 - 1); the cursor is put there after the texts.
  EXPECT_EQ(s.row, 17);
  EXPECT_EQ(s.column, 1);
  // drawFrame ends in 7 on 0, but the texts drawn after it set 15 on 1 and leave it so.
  EXPECT_EQ(s.fg, 15);
  EXPECT_EQ(s.bg, 1);
}

TEST(TitlePanel, FrameCreditsAndTheProgressLineInside) {
  Console console;
  clear(console);
  showTitlePanel(console);
  // A reference, not a copy: the progress line drawn at the end of this test is seen through it.
  const Screen& s = console.screen;

  EXPECT_EQ(cellAt(s, 3, 11).ch, kUpperLeft);
  EXPECT_EQ(cellAt(s, 3, 70).ch, kUpperRight);
  EXPECT_EQ(cellAt(s, 15, 11).ch, kLowerLeft);
  EXPECT_EQ(cellAt(s, 15, 70).ch, kLowerRight);
  EXPECT_EQ(textAt(s, 3, 23, kTitle.size()), kTitle);
  EXPECT_EQ(s.fg, 15);
  EXPECT_EQ(s.bg, 1);

  // The credits: a text in 15 on 1 starting at each position.
  const std::pair<int, int> positions[] = {{5, 15}, {6, 34}, {7, 19}, {8, 26}, {9, 21}, {10, 30}, {11, 26}};
  std::vector<Text> credits;
  for (auto [row, column] : positions) {
    // Stops at column 69, before the border at column 70; from column 15 that is 55 characters.
    const std::string field = textAt(s, row, column, static_cast<std::size_t>(70 - column));
    const std::string text(base::trimRight(field));
    EXPECT_FALSE(text.empty()) << "credit at " << row << "," << column;
    // The blank interior keeps the frame's foreground 10, so a 15 here would mean that the text
    // began further left.
    EXPECT_NE(cellAt(s, row, column - 1).fg, 15) << "credit at " << row << "," << column << " starts there";
    // Centred between the frame's sides, columns 12 to 69.
    EXPECT_EQ(column - 12, 69 - (column + static_cast<int>(text.size()) - 1))
        << "credit at " << row << "," << column << " centred: " << text;
    credits.push_back({row, column, text});
  }
  // Rows 12 to 14 have no credit, so this also proves row 13 blank before the progress line is
  // drawn on it.
  expectPanel(s, 3, 11, 60, 13, credits, "title panel");

  // The progress line as the tally writes it lands inside the frame.
  setColour(console, 14, 1);
  // The text has 31 characters and fills columns 25 to 55, well clear of the sides at columns 11
  // and 70.
  locate(console, 13, 25, 0);
  printLine(console, "Processing records for 01-02-89");
  EXPECT_EQ(textAt(s, 13, 25, 31), "Processing records for 01-02-89");
  EXPECT_EQ(cellAt(s, 13, 25), (Cell{'P', 14, 1}));
  EXPECT_EQ(cellAt(s, 13, 55), (Cell{'9', 14, 1}));
  EXPECT_EQ(cellAt(s, 13, 11), (Cell{kVertical, 10, 1}));
  EXPECT_EQ(cellAt(s, 13, 70), (Cell{kVertical, 10, 1}));
}

}  // namespace
}  // namespace app
