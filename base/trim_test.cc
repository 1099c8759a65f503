/*
 * Checks that inner spaces survive, all-space text becomes empty and tabs stay.
 */
#include "base/trim.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Trim, TrimSpaces) {
  EXPECT_EQ(trimSpaces("  a b  "), "a b");
  EXPECT_EQ(trimSpaces("    "), "");
  EXPECT_EQ(trimSpaces("\ta "), "\ta");
}

}  // namespace
}  // namespace base
