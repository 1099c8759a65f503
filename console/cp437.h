#pragma once

#include <string_view>

namespace console {

// The UTF-8 form of the code page 437 glyph of `ch`, for every byte 0-255
// (the control range 0-31 and 127 as their PC glyphs, never as controls).
std::string_view cp437Glyph(unsigned char ch);

}  // namespace console
