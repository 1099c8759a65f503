#include "app/hourbar/panels.h"

#include <string>

namespace app {

namespace {

// Frame characters of code page 437.
constexpr char kUpperLeft = '\xC9';   // 201
constexpr char kUpperRight = '\xBB';  // 187
constexpr char kLowerLeft = '\xC8';   // 200
constexpr char kLowerRight = '\xBC';  // 188
constexpr char kHorizontal = '\xCD';  // 205
constexpr char kVertical = '\xBA';    // 186

constexpr const char* kFrameTitle = "[ BLUEMOON Hour Call Graph Utility ]";

constexpr int kFrameColour = 10;     // light green
constexpr int kTextColour = 15;      // bright white
constexpr int kPanelBackground = 1;  // blue

struct PanelLine {
  int row;
  int column;
  const char* text;
};

// A double-line frame `width` columns wide and `height` rows high with its
// upper-left corner at `row`, `column`, the title centred in its top line.
void drawFrame(console::Console& console, int row, int column, int width, int height) {
  const std::string title = kFrameTitle;
  const int inner = width - 2;
  const int side = (inner - static_cast<int>(title.size())) / 2;
  setColour(console, kFrameColour, kPanelBackground);
  locate(console, row, column);
  printLine(console, kUpperLeft + std::string(static_cast<std::size_t>(side), kHorizontal) + title +
                         std::string(static_cast<std::size_t>(inner - side) - title.size(), kHorizontal) + kUpperRight);
  const std::string middle = kVertical + std::string(static_cast<std::size_t>(inner), ' ') + kVertical;
  for (int r = row + 1; r < row + height - 1; ++r) {
    locate(console, r, column);
    printLine(console, middle);
  }
  locate(console, row + height - 1, column);
  printLine(console, kLowerLeft + std::string(static_cast<std::size_t>(inner), kHorizontal) + kLowerRight);
  setColour(console, 7, 0);
}

void drawLines(console::Console& console, const PanelLine* lines, std::size_t count) {
  setColour(console, kTextColour, kPanelBackground);
  for (std::size_t i = 0; i < count; ++i) {
    locate(console, lines[i].row, lines[i].column);
    printLine(console, lines[i].text);
  }
}

constexpr PanelLine kUsageLines[] = {
    {4, 10, "HOURBAR ver " HOURBAR_VERSION},
    {5, 10, "Hour call graph for BBS callers logs - free software"},
    {7, 10, "HOURBAR /B BULLET1 /N Waypoint BBS /C /P /S"},
    {9, 10, "Where :-  /B - Bulletin filename where graph to be written"},
    {10, 25, "If not specified then graph is drawn on screen"},
    {11, 20, "/C - Produces an ANSI colour Bulletin (.CLR)"},
    {12, 20, "/N - The name of YOUR Bulletin Board"},
    {13, 20, "/P - Use IBM-PC graphics"},
    {14, 25, "If no /P, uses ASCII characters"},
    {15, 20, "/S - Display graph to screen only"},
};

// Each credit line is centred between the frame's sides (columns 12 to 69) at
// its fixed column: a text starting at column c is 82 - 2c characters long.
constexpr PanelLine kTitleCredits[] = {
    {5, 15, "A graph of the calls by hour of day from CALLERS.LOG"},
    {6, 34, "HOURBAR v. " HOURBAR_VERSION},
    {7, 19, "It counts the calls per half hour and speed."},
    {8, 26, "Writes .BBS and .CLR bulletins"},
    {9, 21, "or shows the graph on the screen with /S"},
    {10, 30, "MIT-licensed software."},
    {11, 26, "See README.md for the options."},
};

}  // namespace

void showUsagePanel(console::Console& console) {
  drawFrame(console, 3, 6, 68, 15);
  drawLines(console, kUsageLines, std::size(kUsageLines));
  locate(console, 17, 1);
  flush(console);
}

void showTitlePanel(console::Console& console) {
  drawFrame(console, 3, 11, 60, 13);
  drawLines(console, kTitleCredits, std::size(kTitleCredits));
  flush(console);  // shown whole before the tally starts, however slow the log is to read
}

}  // namespace app
