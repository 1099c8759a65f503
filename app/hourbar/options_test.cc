#include "app/hourbar/options.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(CommandLine, JoinsArgumentsAndCapitalises) {
  const char* argv[] = {"hourbar", "/b", "bullet1", "/n", "my board"};
  EXPECT_EQ(takeCommandLine(commandTail(5, argv)), "/B BULLET1 /N MY BOARD");
}

TEST(CommandLine, TakingTheTail) {
  struct Case {
    std::string tail;
    std::string line;
  } cases[] = {
      {"", ""},
      {"   /b x", "/B X"},
      {"\t/b x", "\t/B X"},                    // a tab is not skipped
      {"/b x   ", "/B X   "},                  // trailing spaces stay
      {"/b x\r/n y", "/B X"},                  // cut at CR
      {std::string("/b x\0/n y", 9), "/B X"},  // cut at NUL
      {"/b \xe4\xf6 z", "/B \xe4\xf6 Z"},      // only a-z change
      {"az{}`@[", "AZ{}`@["},
  };
  for (const auto& c : cases) EXPECT_EQ(takeCommandLine(c.tail), c.line) << "tail: " << c.tail;
}

TEST(Options, UsagePanelWithoutBulletinOrScreen) {
  for (const char* line : {"", "/C /P", "/N BOARD", "B S", "/ B", "HELLO", "--HELP"})
    EXPECT_FALSE(readOptions(line).has_value()) << "line: " << line;
}

TEST(Options, Table) {
  struct Case {
    std::string line;
    std::string bulletinName;
    std::string boardName;
    bool colour, graphics, screen;
  } cases[] = {
      {"/B BULLET1 /N WAYPOINT BBS /C /P", "BULLET1", " WAYPOINT BBS ", true, true, false},
      {"/B BULLET1 /N MY BOARD", "BULLET1", " MY BOARD ", false, false, false},
      {"/S", "", "", false, false, true},
      {"/S /C", "", "", false, false, true},  // no colour in screen mode
      {"/C /S /B X", "X", "", false, false, true},
      {"/N A/C BBS /B X", "X", " A ", true, false, false},  // name stops at the slash
      {"/B", "", "", false, false, false},                  // /B last: empty name
      {"/B /C", "", "", true, false, false},
      {"/B   ", "", "", false, false, false},
      {"/B X /N", "X", "  ", false, false, false},  // /N at the end: two spaces
      {"/N/B X", "X", "  ", false, false, false},   // /N straight before a slash
      {"/BX/P", "X", "", false, true, false},
      {"/B  A B  /P", "A B", "", false, true, false},  // inner spaces kept
      {"/B\tX\t/P", "\tX\t", "", false, true, false},  // only spaces are trimmed
      {"/B X /N  LONG  NAME  ", "X", " LONG  NAME ", false, false, false},
      {"/B ONE /B TWO", "ONE", "", false, false, false},  // first occurrence counts
      {"/BB/S", "B", "", false, false, true},
      {"X/PY/B DIR/SUB", "DIR", "", false, true, true},  // "/SUB" holds "/S"
  };
  for (const auto& c : cases) {
    const auto options = readOptions(c.line);
    ASSERT_TRUE(options.has_value()) << "line: " << c.line;
    EXPECT_EQ(options->bulletinName, c.bulletinName) << "line: " << c.line;
    EXPECT_EQ(options->boardName, c.boardName) << "line: " << c.line;
    EXPECT_EQ(options->colourBulletin, c.colour) << "line: " << c.line;
    EXPECT_EQ(options->pcGraphics, c.graphics) << "line: " << c.line;
    EXPECT_EQ(options->screenOnly, c.screen) << "line: " << c.line;
  }
}

}  // namespace
}  // namespace app
