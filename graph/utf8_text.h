#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace graph {

// Code page 437 text in UTF-8, every byte as the glyph the PC shows for it
// (control codes too, so the result holds no control character).
std::string utf8Text(std::string_view cp437);

// The code page 437 bytes that show UTF-8 `utf8` (ASCII as itself, other
// characters as the byte above 127 with that glyph); nothing when a
// character has no such byte.
std::optional<std::string> cp437Text(std::string_view utf8);

// The code page 437 bytes that show UTF-8 `utf8` as closely as they can:
// printable ASCII as itself, a character with a byte above 127 as that byte,
// and '?' for any other character, a control character (C0, DEL, C1) and a
// byte that is not UTF-8; the result holds no control byte.
std::string cp437Shown(std::string_view utf8);

// UTF-8 text as shown on a page or a terminal: every valid character as it
// stands, '?' for a control character (C0, DEL, C1) and for a byte that is
// not UTF-8, nothing for a character that reorders or hides text
// (base::isHiddenFormatCharacter); the result is valid UTF-8 without a
// control, bidi or zero-width character.
std::string utf8Shown(std::string_view utf8);

}  // namespace graph
