#pragma once

namespace app {

// Opens /dev/null on any of standard input, output and error that is closed,
// so that no file the run opens can take its number.
void ensureStandardStreams();

}  // namespace app
