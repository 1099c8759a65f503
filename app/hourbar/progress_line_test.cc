#include "app/hourbar/progress_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace app {
namespace {

using namespace console;

// A console whose standard output is a temporary file.
struct FileConsole {
  std::unique_ptr<Console> console = std::make_unique<Console>();
  std::FILE* file = std::tmpfile();
  FileConsole() { console->echo.fd = file != nullptr ? fileno(file) : -1; }
  ~FileConsole() {
    if (file != nullptr) std::fclose(file);
  }
  // Everything written to standard output.
  std::string out() {
    flush(*console);
    std::string bytes;
    if (file == nullptr) return bytes;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    return bytes;
  }
};

// One step: calls handed on, or another operation on the screen first.
struct Step {
  std::string label;
  std::uint32_t count = 1;
  bool continued = false;
  bool otherOperationFirst = false;  // the screen changes before the calls
};

// The progress line leaves the screen and standard output as the three
// operations of drawProgressLine for every call would.
TEST(ProgressLine, SameAsDrawingEveryCall) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"one call", {{"01-02-89"}}},
      {"a run", {{"01-02-89", 5}}},
      {"a run in parts", {{"01-02-89", 2}, {"01-02-89", 3, true}}},
      {"dates changing", {{"01-02-89", 2}, {"01-03-89"}, {"01-02-89", 4}}},
      {"shorter and longer dates", {{"01-02-89"}, {"1-2-89", 2}, {""}, {"12-31-99", 3}}},
      {"the screen changed in between", {{"01-02-89", 2}, {"01-02-89", 2, true, true}, {"01-03-89", 1, false, true}}},
      {"more than a batch of echo", {{"01-02-89", 2000}, {"01-03-89", 1000}}},
  };
  for (const Case& c : cases) {
    FileConsole shown;
    FileConsole drawn;
    {
      ProgressLine progress(*shown.console);
      for (const Step& step : c.steps) {
        if (step.otherOperationFirst) locate(*shown.console, 1, 1);
        progress.counted(step.label, step.count, step.continued);
      }
      progress.finish();
    }
    for (const Step& step : c.steps) {
      if (step.otherOperationFirst) locate(*drawn.console, 1, 1);
      for (std::uint32_t i = 0; i < step.count; ++i)
        drawProgressLine(*drawn.console, std::string(kProgressPrefix).append(step.label));
    }
    const Screen& a = drawn.console->screen;
    const Screen& b = shown.console->screen;
    EXPECT_TRUE(a.cells == b.cells) << c.name << "\nrow 13 wanted: " << rowText(a, 13)
                                    << "\nrow 13 got:    " << rowText(b, 13);
    EXPECT_EQ(a.row, b.row) << c.name;
    EXPECT_EQ(a.column, b.column) << c.name;
    EXPECT_EQ(a.fg, b.fg) << c.name;
    EXPECT_EQ(a.bg, b.bg) << c.name;
    EXPECT_EQ(a.cursorVisible, b.cursorVisible) << c.name;
    EXPECT_TRUE(drawn.out() == shown.out()) << c.name;
  }
}

// The screen's change count: a call whose line is shown counts nothing when
// it carries on the same field, and the three operations when a new field
// starts, even one that reads as the same label; echoing is no change.
TEST(ProgressLine, ChangeCount) {
  Console console;
  ProgressLine progress(console);
  progress.counted("01-02-89", 1, false);
  const std::uint64_t afterDraw = console.screen.changes;
  EXPECT_GT(afterDraw, 0u);
  progress.counted("01-02-89", 4, true);
  EXPECT_EQ(console.screen.changes, afterDraw);
  progress.counted("01-02-89", 1, false);
  EXPECT_EQ(console.screen.changes, afterDraw + 3);
  progress.counted("01-03-89", 2, false);
  EXPECT_EQ(console.screen.changes, afterDraw + 6);
  EXPECT_EQ(rowText(console.screen, 13).substr(24, 31), "Processing records for 01-03-89");
}

// The line of one call: centred on row 13 in yellow on blue, the cursor
// hidden at the start of the next row.
TEST(ProgressLine, OneCallDrawn) {
  Console console;
  ProgressLine progress(console);
  progress.counted("01-02-89", 1, false);
  const Screen& s = console.screen;
  EXPECT_EQ(rowText(s, 13), std::string(24, ' ') + "Processing records for 01-02-89" + std::string(25, ' '));
  for (int column = 25; column <= 55; ++column) {
    EXPECT_EQ(cellAt(s, 13, column).fg, 14) << "column " << column;
    EXPECT_EQ(cellAt(s, 13, column).bg, 1) << "column " << column;
  }
  EXPECT_EQ(cellAt(s, 13, 24).bg, 0);
  EXPECT_EQ(cellAt(s, 13, 56).bg, 0);
  EXPECT_EQ(s.row, 14);
  EXPECT_EQ(s.column, 1);
  EXPECT_FALSE(s.cursorVisible);
  EXPECT_EQ(s.fg, 14);
  EXPECT_EQ(s.bg, 1);
}

// Row 13 is not cleared first: a shorter text leaves the ends of a longer one.
TEST(ProgressLine, ShorterDateLeavesTheEndsOfALongerOne) {
  Console console;
  ProgressLine progress(console);
  progress.counted("01-02-89", 1, false);
  progress.counted("1-2-89", 1, false);
  progress.counted("", 1, false);
  // 31 characters from column 25, then 29 from column 26, then 23 from column 29.
  EXPECT_EQ(rowText(console.screen, 13).substr(24, 31), "PProProcessing records for -899");
  Console other;
  ProgressLine longer(other);
  longer.counted("1-2-89", 1, false);
  longer.counted("01-02-89", 1, false);
  EXPECT_EQ(rowText(other.screen, 13).substr(24, 31), "Processing records for 01-02-89");
}

// A label byte of 160 to 255 stands in its cell as that code page 437 byte
// (the text of 30 characters from column 25, the byte 26 characters on).
TEST(ProgressLine, LabelBytesAsTheirCells) {
  for (int value = 160; value <= 255; ++value) {
    const std::string b(1, static_cast<char>(value));
    Console console;
    ProgressLine progress(console);
    progress.counted("01-" + b + "-89", 1, false);
    EXPECT_EQ(cellAt(console.screen, 13, 25 + 26).ch, static_cast<unsigned char>(value)) << "byte " << value;
  }
}

// With standard output redirected, the text of every call goes there, in
// order, whether or not the screen needed redrawing, once the end is told.
TEST(ProgressLine, TextOfEveryCallOnStandardOutput) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string out;
  };
  const std::string a = "Processing records for 01-02-89\r\n";
  const std::string b = "Processing records for 01-03-89\r\n";
  std::vector<Step> many;
  std::string manyOut;
  for (int i = 0; i < 3; ++i) {
    many.push_back({"01-02-89", 999});
    many.push_back({"01-03-89"});
    for (int j = 0; j < 999; ++j) manyOut += a;
    manyOut += b;
  }
  const std::vector<Case> cases = {
      {"dates changing and repeating",
       {{"01-02-89", 2}, {"01-03-89"}, {"01-03-89", 1, true}, {"01-02-89"}},
       a + a + b + b + a},
      {"a run in parts", {{"01-02-89", 1}, {"01-02-89", 2, true}}, a + a + a},
      {"more than a batch", many, manyOut},
  };
  for (const Case& c : cases) {
    FileConsole shown;
    ProgressLine progress(*shown.console);
    for (const Step& step : c.steps) progress.counted(step.label, step.count, step.continued);
    progress.finish();
    EXPECT_EQ(shown.out(), c.out) << c.name;
  }
}

}  // namespace
}  // namespace app
