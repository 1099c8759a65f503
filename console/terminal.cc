#include "console/terminal.h"
// STUB: to be implemented.
namespace console {
std::string renderFrame(const Screen&, const Screen&, bool, int, int) { return {}; }
}  // namespace console
