#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// The length (1 to 4) of the valid UTF-8 sequence for one character that
// starts at byte `at` of `text` (ASCII included); 0 when the bytes there are
// no such sequence (a stray, cut or overlong one, a surrogate, beyond U+10FFFF).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at);

// Whether the character at `at` (a valid sequence of `length` bytes) is a
// control character: C0, DEL or C1 (U+0080 to U+009F).
bool isControlCharacter(std::string_view text, std::size_t at, std::size_t length);

}  // namespace base
