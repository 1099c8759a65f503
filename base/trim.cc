/*
 * Narrows a view from both ends, then copies what remains into a string.
 */
#include "base/trim.h"

namespace base {

std::string trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace base
