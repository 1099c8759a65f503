#pragma once

#include <string>
#include <string_view>

namespace base {

// Removes spaces (and only spaces) from both ends.
std::string trimSpaces(std::string_view text);

}  // namespace base
