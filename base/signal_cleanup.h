#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace base {

// A step run from a signal handler. It must be async-signal-safe: only
// write, unlinkat, tcsetattr and the like.
using CleanupHook = void (*)();

// Installs the handlers: every catchable signal whose default action ends a
// process (HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM
// STKFLT XCPU XFSZ VTALRM PROF IO PWR SYS and the real-time signals SIGRTMIN
// to SIGRTMAX) runs every cleanup hook, then the process dies of that signal;
// SIGTSTP runs the suspend hooks and stops the process, SIGCONT runs the
// resume hooks. A signal that was ignored when the run started stays ignored.
// A SIGPIPE or SIGXFSZ the kernel raises for the process's own write is
// passed over, so that the write fails with an error instead of killing the
// run. Safe to call more than once.
void installSignalCleanup();

// Adds a hook for a signal that ends the run, run by the handlers in the
// order added; a hook added twice runs once. At most 8 hooks.
void addCleanupHook(CleanupHook hook);

// Runs every cleanup hook now, once (a later signal runs none again): for an
// end of the run that no signal brings.
void runCleanupHooks();

// The longest file name the path table takes.
inline constexpr std::size_t kMaxCleanupNameLength = 31;

// Adds the file `name` (at most kMaxCleanupNameLength bytes, no slash) inside
// the directory `dirFd` to the files that a signal ending the run removes
// (unlinkat, after the hooks added before the first path); returns its slot,
// or -1 when the table of 16 is full or the name too long (then a signal may
// leave that one file behind). Call it with the signals held.
int addCleanupPath(int dirFd, const std::string& name);

// Takes the path in `slot` out of the table and sets `slot` to -1 (nothing
// for -1).
void removeCleanupPath(int& slot);

// Adds hooks run when SIGTSTP stops the run (before it stops) and when
// SIGCONT continues it; a pair added twice runs once. At most 4 pairs.
void addSuspendHooks(CleanupHook beforeStop, CleanupHook afterContinue);

// Adds to `set` every signal whose handler installSignalCleanup installs
// (SIGCONT left out: it never ends or stops the run).
void addHandledSignals(sigset_t& set);

// While it lives, every signal that would end or stop the run (all those of
// addHandledSignals) is held in the calling thread; they take effect when it
// goes.
struct SignalsHeld {
  sigset_t previous;
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace base
