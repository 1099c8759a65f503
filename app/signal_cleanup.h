#pragma once

namespace app {

// A cleanup step run when a signal ends the process. It must be
// async-signal-safe: only write, unlink, tcsetattr and the like.
using CleanupHook = void (*)();

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (run every hook, then
// die of the signal with its default action) and ignores SIGPIPE and SIGXFSZ,
// so that writes to a closed pipe or past a file-size limit fail with an error
// instead of killing the run. Safe to call more than once.
void installSignalCleanup();

// Adds a hook, run by the handlers in the order added; a hook added twice runs
// once. At most 8 hooks.
void addCleanupHook(CleanupHook hook);

}  // namespace app
