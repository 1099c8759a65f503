#pragma once

#include <string>
#include <string_view>

namespace base {

// A file name as a message shows it: valid UTF-8 as it stands, control
// characters (C0, DEL and C1) and bytes that are not UTF-8 written as
// escapes (`\e`, `\n`, `\r`, `\t`, else `\xNN` per byte), so that a name can
// neither send a terminal sequence nor start a new line.
std::string quotedName(std::string_view name);

}  // namespace base
