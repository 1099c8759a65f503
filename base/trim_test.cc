/*
 * Runs one table of texts through the three trims, so that their differences on tabs and leading
 * spaces stand side by side.
 */
#include "base/trim.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace base {
namespace {

TEST(Trim, TakesSpacesOrBlanksOffTheEnds) {
  struct Case {
    std::string_view text, spaces, right, blanks;  // trimSpaces, trimRight, trimBlanks
  };
  // In the fifth row trimSpaces drops one space at each end and stops at the tabs, which only
  // trimBlanks takes.
  for (const Case& c : std::vector<Case>{
           {"  a b  ", "a b", "  a b", "a b"},
           {"    ", "", "", ""},
           {"", "", "", ""},
           {"\ta ", "\ta", "\ta", "a"},
           {" \t a\t ", "\t a\t", " \t a\t", "a"},
           {"a \t", "a \t", "a \t", "a"},
           {"\t\t", "\t\t", "\t\t", ""},
           {"x", "x", "x", "x"},
       }) {
    EXPECT_EQ(trimSpaces(c.text), c.spaces) << '"' << c.text << '"';
    EXPECT_EQ(trimRight(c.text), c.right) << '"' << c.text << '"';
    EXPECT_EQ(trimBlanks(c.text), c.blanks) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace base
