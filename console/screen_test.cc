/*
 * Checks the screen model through its public functions alone: where text lands, when rows scroll,
 * which colours cells take and which arguments are refused. Layout behaviour is driven by a table
 * of small scripts run on a blank or a labelled screen, so a scroll shows up as labels that moved.
 * Argument checks run from tables too, and look at the state after a refusal as well as at the
 * exception. The remaining tests cover stored bytes, cursor visibility and the change count.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/trim.h"

namespace console {
namespace {

// Row `row` with trailing spaces dropped.
std::string trimmedRow(const Screen& screen, int row) { return std::string(base::trimRight(rowText(screen, row))); }

// A screen whose rows 1-25 read "R1", "R2", ... "R25" in column 1.
Screen labelledScreen() {
  // Each label is at most three characters from column 1, so building the screen causes no line
  // end and no scroll. The cursor is left on row 25, column 4, which is why the cases that use
  // this screen locate first.
  Screen screen;
  for (int r = 1; r <= kRows; ++r) {
    locate(screen, r, 1);
    std::string label = "R";
    label += std::to_string(r);
    print(screen, label);
  }
  return screen;
}

// One script with its expected result. Only the rows listed are compared, so a case names the rows
// its operations could disturb, often including a neighbour that must stay empty or row 25 that
// must not scroll.
struct LayoutCase {
  const char* name;
  bool labelled;  // start from labelledScreen() instead of a blank screen
  std::function<void(Screen&)> ops;
  // Leading spaces count: text that starts in column 78 is expected after 77 spaces.
  std::vector<std::pair<int, std::string>> rows;  // row, text (trailing spaces dropped)
  int cursorRow;
  // 81 stands for the deferred wrap, with column 80 written and the cursor still on the same row.
  int cursorColumn;
};

// Labelled cases print over the labels without erasing them: "X" on row 23 gives "X23", and after
// a scroll from row 24 the "X24" is found on row 23.
TEST(ScreenModel, WrapScrollAndCursor) {
  // Split where the row ends, so that from column 1 one row holds only "a" and the next only "b";
  // a break at the wrong column would mix them.
  const std::string hundred = std::string(80, 'a') + std::string(20, 'b');
  const LayoutCase cases[] = {
      // clang-format off
      {"fits in the row", false, [](Screen& s) { locate(s, 1, 1); print(s, "ABC"); },
       {{1, "ABC"}, {2, ""}}, 1, 4},
      {"too long for the rest of the row starts on the next", false,
       [](Screen& s) { locate(s, 1, 78); print(s, "ABCD"); },
       {{1, ""}, {2, "ABCD"}}, 2, 5},
      {"exact fit leaves the cursor past column 80", false,
       [](Screen& s) { locate(s, 1, 78); print(s, "ABC"); },
       {{1, std::string(77, ' ') + "ABC"}, {2, ""}}, 1, 81},
      {"deferred wrap moves on the next character", false,
       [](Screen& s) { locate(s, 1, 78); print(s, "ABC"); print(s, "D"); },
       {{1, std::string(77, ' ') + "ABC"}, {2, "D"}}, 2, 2},
      {"empty print past column 80 does not move", false,
       [](Screen& s) { locate(s, 1, 78); print(s, "ABC"); print(s, ""); },
       {{1, std::string(77, ' ') + "ABC"}, {2, ""}}, 1, 81},
      {"print line on an exact fit makes one line end", false,
       [](Screen& s) { locate(s, 1, 78); printLine(s, "ABC"); printLine(s, "E"); },
       {{1, std::string(77, ' ') + "ABC"}, {2, "E"}, {3, ""}}, 3, 1},
      {"long text from column 1 runs on", false,
       [hundred](Screen& s) { locate(s, 3, 1); print(s, hundred); },
       {{3, std::string(80, 'a')}, {4, std::string(20, 'b')}, {5, ""}}, 4, 21},
      {"long text from column 5 starts with a line end", false,
       [hundred](Screen& s) { locate(s, 3, 5); print(s, "xy"); print(s, hundred); },
       {{3, "    xy"}, {4, std::string(80, 'a')}, {5, std::string(20, 'b')}}, 5, 21},
      {"text of 80 from column 2 starts with a line end", false,
       [](Screen& s) { locate(s, 3, 2); print(s, std::string(80, 'z')); },
       {{3, ""}, {4, std::string(80, 'z')}, {5, ""}}, 4, 81},
      {"print line moves to column 1 of the next row", false,
       [](Screen& s) { locate(s, 5, 10); printLine(s, "AB"); print(s, "C"); },
       {{5, std::string(9, ' ') + "AB"}, {6, "C"}}, 6, 2},
      {"line end on row 23 does not scroll", true,
       [](Screen& s) { locate(s, 23, 1); printLine(s, "X"); },
       {{1, "R1"}, {23, "X23"}, {24, "R24"}, {25, "R25"}}, 24, 1},
      {"line end on row 24 scrolls rows 1-24", true,
       [](Screen& s) { locate(s, 24, 1); printLine(s, "X"); },
       {{1, "R2"}, {22, "R23"}, {23, "X24"}, {24, ""}, {25, "R25"}}, 24, 1},
      {"line end on row 25 scrolls rows 1-24, row 25 stays", true,
       [](Screen& s) { locate(s, 25, 1); printLine(s, "Y"); },
       {{1, "R2"}, {23, "R24"}, {24, ""}, {25, "Y25"}}, 24, 1},
      {"deferred wrap on row 25 scrolls and goes on in row 24", true,
       [](Screen& s) { locate(s, 25, 80); print(s, "A"); print(s, "B"); },
       {{1, "R2"}, {23, "R24"}, {24, "B"}, {25, "R25" + std::string(76, ' ') + "A"}}, 24, 2},
      {"text too long on row 25 scrolls first", true,
       [](Screen& s) { locate(s, 25, 79); print(s, "ABC"); },
       {{1, "R2"}, {23, "R24"}, {24, "ABC"}, {25, "R25"}}, 24, 4},
      {"two line ends on row 24 scroll twice", true,
       [](Screen& s) { locate(s, 24, 1); lineEnd(s); lineEnd(s); },
       {{1, "R3"}, {22, "R24"}, {23, ""}, {24, ""}, {25, "R25"}}, 24, 1},
      {"clear blanks everything and homes the cursor", true,
       [](Screen& s) { locate(s, 9, 9); clear(s); },
       {{1, ""}, {13, ""}, {25, ""}}, 1, 1},
      // clang-format on
  };
  for (const auto& c : cases) {
    // A fresh screen for every case, so no case depends on the cursor, colours or cells left by
    // another.
    Screen screen = c.labelled ? labelledScreen() : Screen{};
    c.ops(screen);
    for (const auto& [row, text] : c.rows)
      EXPECT_EQ(trimmedRow(screen, row), text) << "case: " << c.name << ", row " << row;
    EXPECT_EQ(screen.row, c.cursorRow) << "case: " << c.name;
    EXPECT_EQ(screen.column, c.cursorColumn) << "case: " << c.name;
  }
}

// Uses a different colour pair at each step, so a cell that took its colours at the wrong moment
// shows the wrong pair.
TEST(ScreenModel, ColoursPerCell) {
  Screen screen;
  setColour(screen, 1, 7);
  // clear fills with the pair just set, which makes 1 on 7 the mark of cells that nothing has
  // written since.
  clear(screen);
  EXPECT_EQ(cellAt(screen, 25, 80), (Cell{' ', 1, 7}));
  locate(screen, 2, 79);
  setColour(screen, 10, 1);
  print(screen, "AB");
  setColour(screen, 15, 0);
  // "AB" filled columns 79 and 80 and left the cursor at 81, so "C" wraps to row 3, column 1. The
  // wrap itself must not recolour the rest of that row.
  print(screen, "C");
  EXPECT_EQ(cellAt(screen, 2, 78), (Cell{' ', 1, 7}));
  EXPECT_EQ(cellAt(screen, 2, 79), (Cell{'A', 10, 1}));
  EXPECT_EQ(cellAt(screen, 2, 80), (Cell{'B', 10, 1}));
  EXPECT_EQ(cellAt(screen, 3, 1), (Cell{'C', 15, 0}));
  EXPECT_EQ(cellAt(screen, 3, 2), (Cell{' ', 1, 7}));

  // The row a scroll brings in takes the colours in force.
  setColour(screen, 14, 1);
  locate(screen, 24, 1);
  lineEnd(screen);
  for (int c = 1; c <= kColumns; ++c) EXPECT_EQ(cellAt(screen, 24, c), (Cell{' ', 14, 1})) << "column " << c;
  // Row 25 is outside the scrolled area and keeps the colours of the clear.
  EXPECT_EQ(cellAt(screen, 25, 1), (Cell{' ', 1, 7}));
  EXPECT_EQ(cellAt(screen, 2, 1), (Cell{'C', 15, 0}));  // row 3 moved up
}

// Covers byte 0 and values above 127, which must reach the cells as they are, neither ending the
// text nor being translated.
TEST(ScreenModel, BytesAreStoredUnchanged) {
  Screen screen;
  std::string all;
  // Eighty bytes to fill row 1 exactly: 0 first, then 176 to 254.
  for (int b = 0; b < 80; ++b) all += static_cast<char>(b == 0 ? 0 : 175 + b);
  print(screen, all);
  for (int c = 1; c <= kColumns; ++c)
    EXPECT_EQ(cellAt(screen, 1, c).ch, static_cast<unsigned char>(all[c - 1])) << "column " << c;
}

// The valid entries include both corners of the screen, and most refused ones are a single step
// outside one limit, so an off-by-one in a check is caught.
TEST(ScreenModel, LocateRejectsOutOfRange) {
  struct Case {
    int row, column, cursor;
    bool valid;
  } cases[] = {
      {1, 1, -1, true},  {25, 80, -1, true}, {13, 40, 0, true},  {13, 40, 1, true},
      {0, 1, -1, false}, {26, 1, -1, false}, {1, 0, -1, false},  {1, 81, -1, false},
      {1, 1, 2, false},  {1, 1, -2, false},  {-5, -5, 0, false},
  };
  for (const auto& c : cases) {
    Screen screen;
    // A position other than the starting 1,1, so that a refused call that reset the cursor would
    // be noticed.
    locate(screen, 7, 7);
    bool threw = false;
    try {
      locate(screen, c.row, c.column, c.cursor);
    } catch (const base::Failure& failure) {
      threw = true;
      EXPECT_EQ(failure.kind, base::FailureKind::invalidArgument);
    }
    EXPECT_EQ(threw, !c.valid) << "locate " << c.row << "," << c.column << "," << c.cursor;
    if (c.valid) {
      EXPECT_EQ(screen.row, c.row);
      EXPECT_EQ(screen.column, c.column);
    } else {
      EXPECT_EQ(screen.row, 7) << "a refused locate must not move the cursor";
      EXPECT_EQ(screen.column, 7);
    }
  }
}

// Tries both ends of each range and the first value beyond them: 15 and 16 for the foreground, 7
// and 8 for the background, and -1 for both.
TEST(ScreenModel, SetColourRejectsOutOfRange) {
  struct Case {
    int fg, bg;
    bool valid;
  } cases[] = {{0, 0, true}, {15, 7, true}, {16, 0, false}, {-1, 0, false}, {0, 8, false}, {0, -1, false}};
  for (const auto& c : cases) {
    Screen screen;
    bool threw = false;
    try {
      setColour(screen, c.fg, c.bg);
    } catch (const base::Failure& failure) {
      threw = true;
      EXPECT_EQ(failure.kind, base::FailureKind::invalidArgument);
    }
    EXPECT_EQ(threw, !c.valid) << "colour " << c.fg << " on " << c.bg;
    // After a refusal both fields must still hold the defaults 7 and 0, even when only one of the
    // two arguments was out of range.
    EXPECT_EQ(screen.fg, c.valid ? c.fg : 7);
    EXPECT_EQ(screen.bg, c.valid ? c.bg : 0);
  }
}

// Visibility is shown first and then located with the default argument, since starting from hidden
// could not tell keeping it from hiding it.
TEST(ScreenModel, CursorVisibilityAndChanges) {
  Screen screen;
  EXPECT_FALSE(screen.cursorVisible);
  locate(screen, 1, 1, 1);
  EXPECT_TRUE(screen.cursorVisible);
  locate(screen, 2, 2);
  EXPECT_TRUE(screen.cursorVisible) << "cursor -1 keeps the visibility";
  locate(screen, 2, 2, 0);
  EXPECT_FALSE(screen.cursorVisible);

  // setColour is not in the list: it changes neither cells nor cursor and leaves the count alone.
  const std::function<void(Screen&)> changing[] = {
      [](Screen& s) { clear(s); },         [](Screen& s) { locate(s, 3, 3); }, [](Screen& s) { print(s, "x"); },
      [](Screen& s) { printLine(s, ""); }, [](Screen& s) { lineEnd(s); },
  };
  for (std::size_t i = 0; i < std::size(changing); ++i) {
    // Read again before each operation, so every one must raise the count itself. The test asks
    // only for growth, as printLine may add more than one.
    const auto before = screen.changes;
    changing[i](screen);
    EXPECT_GT(screen.changes, before) << "operation " << i;
  }
}

}  // namespace
}  // namespace console
