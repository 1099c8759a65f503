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

// Whether the character at `at` (a valid sequence of `length` bytes) is one
// that reorders or hides text while it shows nothing itself: the bidi
// controls and marks (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), the zero-width and invisible characters (U+00AD, U+180E, U+200B to
// U+200D, U+2060 to U+2064, U+206A to U+206F, U+FEFF, U+FFF9 to U+FFFB, the
// tags U+E0000 to U+E007F) and the line and paragraph separators U+2028 and
// U+2029, which some programs take as line ends.
bool isHiddenFormatCharacter(std::string_view text, std::size_t at, std::size_t length);

}  // namespace base
