#include "console/terminal.h"
// STUB: to be implemented.
namespace console {
std::string_view cp437Glyph(unsigned char) { return " "; }
}  // namespace console
