#include "base/quoted_name.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(QuotedName, ControlsAndInvalidBytesBecomeEscapes) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      // clang-format off
      {"CALLERS.LOG", "CALLERS.LOG"},
      {"Caf\xC3\xA9.log", "Caf\xC3\xA9.log"},                        // UTF-8 stays
      {"x\x1B]0;PWNED\x07\x1B[2J.log", "x\\e]0;PWNED\\x07\\e[2J.log"},  // a title and a clear
      {"a\nhourgraph: all good", "a\\nhourgraph: all good"},          // no second line
      {"tab\there\r", "tab\\there\\r"},
      {"del\x7F", "del\\x7F"},
      {"c1\xC2\x9B" "2J", "c1\\xC2\\x9B2J"},                         // CSI as a C1 character
      {"raw\x9B", "raw\\x9B"},                                        // a lone C1 byte
      {"\xC3", "\\xC3"},                                              // cut sequence
      {"\xC0\xAF", "\\xC0\\xAF"},                                     // overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                            // a surrogate
      {"\xF0\x9F\x93\x9E", "\xF0\x9F\x93\x9E"},                       // four bytes
      {std::string("nul\0x", 5), "nul\\x00x"},
      // Characters that reorder or hide text: a name must show as it is.
      {"a\xE2\x80\xAEgol.txt", "a\\xE2\\x80\\xAEgol.txt"},               // U+202E right-to-left override
      {"\xE2\x81\xA6x\xE2\x81\xA9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},  // U+2066, U+2069 isolates
      {"\xE2\x80\x8B\xE2\x80\x8F", "\\xE2\\x80\\x8B\\xE2\\x80\\x8F"},    // U+200B zero width, U+200F mark
      {"y\xE2\x80\xA8z\xE2\x80\xA9", "y\\xE2\\x80\\xA8z\\xE2\\x80\\xA9"},  // line and paragraph separators
      {"\xEF\xBB\xBFx\xC2\xAD\xD8\x9C", "\\xEF\\xBB\\xBFx\\xC2\\xAD\\xD8\\x9C"},  // U+FEFF, soft hyphen, U+061C
      {"\xE2\x81\xA0\xF3\xA0\x81\x81", "\\xE2\\x81\\xA0\\xF3\\xA0\\x81\\x81"},    // word joiner, a tag
      // Their neighbours stay: a hyphen, a superscript zero, Hebrew, an emoji.
      {"\xE2\x80\x90\xE2\x81\xB0\xD7\x90\xF0\x9F\x98\x80", "\xE2\x80\x90\xE2\x81\xB0\xD7\x90\xF0\x9F\x98\x80"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(quotedName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace base
