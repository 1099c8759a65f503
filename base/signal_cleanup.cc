#include "base/signal_cleanup.h"

#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace base {

namespace {

// Every signal whose default action ends the process and that a handler
// can catch, besides the real-time ones (SIGRTMIN to SIGRTMAX, known only at
// run time).
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                 SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Runs `step` for every signal of kFatalSignals and every real-time signal.
template <typename Step>
void forEachFatalSignal(Step step) {
  for (int sig : kFatalSignals) step(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) step(sig);
}

constexpr int kMaxHooks = 8;
CleanupHook hooks[kMaxHooks];
volatile std::sig_atomic_t hookCount = 0;
volatile std::sig_atomic_t cleaningUp = 0;

constexpr int kMaxSuspendHooks = 4;
CleanupHook stopHooks[kMaxSuspendHooks];
CleanupHook continueHooks[kMaxSuspendHooks];
volatile std::sig_atomic_t suspendHookCount = 0;

// The files a signal removes: a directory descriptor and a short name each,
// in plain fixed arrays, since the handler may only read them and call
// unlinkat.
constexpr int kPathSlots = 16;
struct PathSlot {
  int dirFd;
  char name[kMaxCleanupNameLength + 1];
};
PathSlot paths[kPathSlots];
volatile std::sig_atomic_t pathUsed[kPathSlots];

void unlinkCleanupPaths() {
  for (int i = 0; i < kPathSlots; ++i)
    if (pathUsed[i]) unlinkat(paths[i].dirFd, paths[i].name, 0);
}

// Whether installSignalCleanup decided already (a second call must not take
// its own handlers for the start's dispositions).
bool installed = false;

void dieOf(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  // A write to a pipe without reader raises SIGPIPE in the writer itself, a
  // write past the file-size limit SIGXFSZ: that write fails (EPIPE, EFBIG)
  // and is handled where it was made. The same signal sent by another
  // process ends the run like the others.
  if ((sig == SIGPIPE || sig == SIGXFSZ) && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid())
    return;
  if (!cleaningUp) {
    cleaningUp = 1;
    for (int i = 0; i < hookCount; ++i) hooks[i]();
  }
  dieOf(sig);
}

void onStop(int) {
  const int savedErrno = errno;
  for (int i = 0; i < suspendHookCount; ++i) stopHooks[i]();
  // Stop as the default action would, then carry on when continued.
  struct sigaction ours {};
  sigaction(SIGTSTP, nullptr, &ours);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  for (int i = 0; i < suspendHookCount; ++i) continueHooks[i]();
  errno = savedErrno;
}

bool ignoredAtStart(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

}  // namespace

void addHandledSignals(sigset_t& set) {
  forEachFatalSignal([&](int sig) { sigaddset(&set, sig); });
  sigaddset(&set, SIGTSTP);
}

void installSignalCleanup() {
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  addHandledSignals(action.sa_mask);
  sigaddset(&action.sa_mask, SIGCONT);
  forEachFatalSignal([&](int sig) {
    if (!ignoredAtStart(sig)) sigaction(sig, &action, nullptr);
  });

  // Stop and continue: the terminal is given back and taken again. Neither
  // restarts a blocking read (no SA_RESTART: the continue runs inside the
  // stop's handler), so that a key wait redraws.
  struct sigaction stop {};
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  addHandledSignals(stop.sa_mask);
  if (!ignoredAtStart(SIGTSTP)) sigaction(SIGTSTP, &stop, nullptr);
  struct sigaction resume {};
  resume.sa_handler = onContinue;
  sigemptyset(&resume.sa_mask);
  addHandledSignals(resume.sa_mask);
  sigaction(SIGCONT, &resume, nullptr);
}

void addCleanupHook(CleanupHook hook) {
  for (int i = 0; i < hookCount; ++i)
    if (hooks[i] == hook) return;
  if (hookCount < kMaxHooks) {
    hooks[hookCount] = hook;
    hookCount = hookCount + 1;
  }
}

void runCleanupHooks() {
  SignalsHeld held;
  if (!cleaningUp) {
    cleaningUp = 1;
    for (int i = 0; i < hookCount; ++i) hooks[i]();
  }
}

int addCleanupPath(int dirFd, const std::string& name) {
  addCleanupHook(unlinkCleanupPaths);
  if (name.size() > kMaxCleanupNameLength) return -1;
  for (int i = 0; i < kPathSlots; ++i) {
    if (!pathUsed[i]) {
      paths[i].dirFd = dirFd;
      std::memcpy(paths[i].name, name.c_str(), name.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      pathUsed[i] = 1;
      return i;
    }
  }
  return -1;
}

void removeCleanupPath(int& slot) {
  if (slot >= 0) pathUsed[slot] = 0;
  slot = -1;
}

void addSuspendHooks(CleanupHook beforeStop, CleanupHook afterContinue) {
  for (int i = 0; i < suspendHookCount; ++i)
    if (stopHooks[i] == beforeStop && continueHooks[i] == afterContinue) return;
  if (suspendHookCount < kMaxSuspendHooks) {
    stopHooks[suspendHookCount] = beforeStop;
    continueHooks[suspendHookCount] = afterContinue;
    suspendHookCount = suspendHookCount + 1;
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  addHandledSignals(set);
  sigprocmask(SIG_BLOCK, &set, &previous);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

}  // namespace base
