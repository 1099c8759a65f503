/*
 * Turns errno values into the text that failure messages carry.
 */
#include "base/failure.h"

#include <cstring>

namespace base {

std::string systemErrorText(int err) { return std::strerror(err); }

}  // namespace base
