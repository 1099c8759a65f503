#pragma once

#include <string>
#include <string_view>

namespace base {

// A file name as a message shows it: valid UTF-8 as it stands, control
// characters (C0, DEL and C1), the characters that reorder or hide text
// (base::isHiddenFormatCharacter: bidi controls, zero-width characters, line
// and paragraph separators) and bytes that are not UTF-8 written as escapes
// (`\e`, `\n`, `\r`, `\t`, else `\xNN` per byte), so that a name can neither
// send a terminal sequence, nor start a new line, nor show other than it is.
std::string quotedName(std::string_view name);

}  // namespace base
