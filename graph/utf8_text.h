#pragma once

#include <string>
#include <string_view>

namespace graph {

// Code page 437 text in UTF-8, every byte as the glyph the PC shows for it
// (control codes too, so the result holds no control character).
std::string utf8Text(std::string_view cp437);

}  // namespace graph
