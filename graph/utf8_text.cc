#include "graph/utf8_text.h"

#include "console/cp437.h"

namespace graph {

std::string utf8Text(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size() * 2);
  for (char c : cp437) text += console::cp437Glyph(static_cast<unsigned char>(c));
  return text;
}

}  // namespace graph
