/*
 * Runs the registered hooks from the signal handler, then lets the signal kill the process. The
 * hook list and count are plain globals shared by addCleanupHook and the handler.
 */
#include "app/signal_cleanup.h"

#include <csignal>
#include <initializer_list>

namespace app {

namespace {

constexpr int kMaxHooks = 8;
CleanupHook hooks[kMaxHooks];
volatile std::sig_atomic_t hookCount = 0;
volatile std::sig_atomic_t cleaningUp = 0;

void onFatalSignal(int sig) {
  if (!cleaningUp) {
    cleaningUp = 1;
    for (int i = 0; i < hookCount; ++i) hooks[i]();
  }
  std::signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so this one stays pending and kills the process
  // when the handler returns.
  std::raise(sig);
}

}  // namespace

void installSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void addCleanupHook(CleanupHook hook) {
  for (int i = 0; i < hookCount; ++i)
    if (hooks[i] == hook) return;
  if (hookCount < kMaxHooks) {
    hooks[hookCount] = hook;
    hookCount = hookCount + 1;
  }
}

}  // namespace app
