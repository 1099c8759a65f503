#pragma once

#include <string_view>

namespace base {

// `text` without the spaces (and only spaces) at both ends, a view into it.
std::string_view trimSpaces(std::string_view text);

// `text` without the spaces (and only spaces) at its end, a view into it.
std::string_view trimRight(std::string_view text);

// `text` without the blanks (spaces and tabs) at both ends, a view into it.
std::string_view trimBlanks(std::string_view text);

}  // namespace base
