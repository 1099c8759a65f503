#pragma once

namespace app {

// Opens /dev/null on any of standard input, output and error that is closed,
// so that no file the run opens can take its number; with `writesFail`
// read-only, so that a write to a closed standard output or error fails
// (EBADF) instead of going nowhere.
void ensureStandardStreams(bool writesFail = false);

}  // namespace app
