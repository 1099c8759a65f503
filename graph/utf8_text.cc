#include "graph/utf8_text.h"

#include "console/cp437.h"

namespace graph {

std::string utf8Text(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size() * 2);
  for (char c : cp437) text += console::cp437Glyph(static_cast<unsigned char>(c));
  return text;
}

std::optional<std::string> cp437Text(std::string_view utf8) {
  std::string text;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    if (c < 0x80) {
      text += utf8[at++];
      continue;
    }
    int found = -1;
    for (int byte = 128; byte < 256 && found < 0; ++byte)
      if (utf8.substr(at).starts_with(console::cp437Glyph(static_cast<unsigned char>(byte)))) found = byte;
    if (found < 0) return std::nullopt;
    at += std::string_view(console::cp437Glyph(static_cast<unsigned char>(found))).size();
    text += static_cast<char>(found);
  }
  return text;
}

}  // namespace graph
