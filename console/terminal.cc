#include "console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/signal_cleanup.h"
#include "base/write_all.h"
#include "console/frame.h"

namespace console {

namespace {

// CAN ends any escape sequence a frame cut short by a signal left open.
constexpr char kRestore[] = "\x18\x1b[0m\x1b[?25h\x1b[?7h";

// What the signal cleanup needs, kept where an async-signal-safe handler can
// reach it: the terminal to write the restore bytes to and the input modes
// to put back (the run's and the key wait's).
volatile std::sig_atomic_t restoreFd = -1;
struct termios runModeSaved {};
volatile std::sig_atomic_t runModeFd = -1;
struct termios keyModeSaved {};
volatile std::sig_atomic_t keyModeFd = -1;

bool inForegroundRaw(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group == -1 || group == getpgrp();
}

// Our input mode is in force on the terminal (the run's, or the key wait's
// inside it): set when it is applied, cleared when the terminal is given back.
volatile std::sig_atomic_t modeHeld = 0;
struct termios runModeActive {};
// Set by SIGCONT: the terminal's content is unknown, the next frame draws all.
volatile std::sig_atomic_t resumedFlag = 0;

// The signal cleanup hook: only write and tcsetattr.
void restoreTerminalOnSignal() {
  const int savedErrno = errno;
  if (keyModeFd >= 0) tcsetattr(keyModeFd, TCSANOW, &keyModeSaved);
  if (runModeFd >= 0) tcsetattr(runModeFd, TCSANOW, &runModeSaved);
  modeHeld = 0;
  if (restoreFd >= 0) base::writeAll(restoreFd, std::string_view(kRestore, sizeof kRestore - 1));
  errno = savedErrno;
}

// SIGTSTP: the terminal given back before the stop (only by the foreground:
// a background job must not touch it).
void giveBackOnStop() {
  const int fd = restoreFd;
  if (fd < 0 || !inForegroundRaw(fd)) return;
  restoreTerminalOnSignal();
}

// SIGCONT: in the foreground, the run's input mode again and a full redraw.
void takeBackOnContinue() {
  const int savedErrno = errno;
  const int fd = restoreFd;
  if (fd >= 0 && inForegroundRaw(fd)) {
    if (runModeFd >= 0) {
      tcsetattr(runModeFd, TCSANOW, &runModeActive);
      modeHeld = 1;
    }
    resumedFlag = 1;
  }
  errno = savedErrno;
}

bool inForeground(int fd) { return inForegroundRaw(fd); }

// Writes to the terminal, waiting as long as the terminal makes it wait (a
// terminal stopped with Ctrl-S holds the run, as it holds any program).
bool writeTerminal(int fd, const std::string& bytes) {
  std::string_view rest = bytes;
  for (;;) {
    const base::WriteResult result = base::writeAll(fd, rest);
    if (result.error == 0) return true;
    if (result.error != EAGAIN && result.error != EWOULDBLOCK) return false;
    rest.remove_prefix(result.written);
    const struct timespec pause = {0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
}

void terminalSize(int fd, int& rows, int& columns) {
  struct winsize size {};
  rows = kRows;
  columns = kColumns;
  if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_row > 0) rows = size.ws_row;
    if (size.ws_col > 0) columns = size.ws_col;
  }
}

void pause(long milliseconds) {
  struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::string_view terminalRestoreBytes() { return {kRestore, sizeof kRestore - 1}; }

bool dumbTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0;
}

bool foregroundOf(int fd) { return inForegroundRaw(fd); }

bool noColourAsked() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor != nullptr && noColor[0] != '\0';
}

void openTerminal(Terminal& terminal) {
  if (terminal.fd >= 0) return;
  // A terminal without cursor addressing gets no escape sequence at all.
  if (dumbTerminal()) return;
  if (isatty(1)) {
    terminal.fd = 1;
    terminal.onStdout = true;
  } else {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd)) {
      terminal.fd = fd;
      terminal.ownsFd = true;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  if (terminal.fd < 0) return;
  // A background job draws nothing and changes no terminal mode.
  if (!foregroundOf(terminal.fd)) {
    if (terminal.ownsFd) close(terminal.fd);
    terminal.fd = -1;
    terminal.ownsFd = false;
    terminal.onStdout = false;
    return;
  }
  terminal.charset = terminalCharset();
  terminal.colours = !noColourAsked();
  terminal.frame.reserve(64 * 1024);
  restoreFd = terminal.fd;
  base::addCleanupHook(restoreTerminalOnSignal);
  base::addSuspendHooks(giveBackOnStop, takeBackOnContinue);

  // Keys typed while the run draws would be echoed into the picture (and an
  // Enter on the last row would scroll it): no echo until the run ends. The
  // keys stay queued for whatever reads the terminal next.
  struct termios mode {};
  if (inForeground(terminal.fd) && tcgetattr(terminal.fd, &mode) == 0) {
    runModeSaved = mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    runModeActive = mode;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    runModeFd = terminal.fd;
    tcsetattr(terminal.fd, TCSANOW, &mode);
    modeHeld = 1;
  }
}

void renderNow(Terminal& terminal, const Screen& screen) {
  if (terminal.fd < 0 || terminal.failed) return;
  if (!inForeground(terminal.fd)) return;  // a background job draws nothing
  if (resumedFlag) {
    resumedFlag = 0;
    terminal.shownValid = false;
  }
  int rows = 0, columns = 0;
  terminalSize(terminal.fd, rows, columns);
  if (rows != terminal.shownRows || columns != terminal.shownColumns) terminal.shownValid = false;
  renderFrameInto(terminal.frame, screen, terminal.shown, terminal.shownValid, rows, columns, terminal.charset,
                  terminal.colours);
  if (!writeTerminal(terminal.fd, terminal.frame)) {
    terminal.failed = true;
    return;
  }
  terminal.shown = screen;
  terminal.shownValid = true;
  terminal.shownRows = rows;
  terminal.shownColumns = columns;
  terminal.shownChanges = screen.changes;
  terminal.dirty = false;
}

void closeTerminal(Terminal& terminal, const Screen& screen) {
  if (terminal.fd < 0) return;
  renderNow(terminal, screen);

  // The terminal must get its state back even when the run ends as a
  // background job: SIGTTOU would stop it at the restore.
  sigset_t previous;
  sigset_t held;
  sigemptyset(&held);
  base::addHandledSignals(held);
  sigaddset(&held, SIGTTOU);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &previous);
  // Given back at a stop and not taken again (continued in the background):
  // the terminal is the shell's now.
  const bool ours = modeHeld || runModeFd < 0;
  if (!terminal.failed && ours && inForeground(terminal.fd)) {
    std::string last;
    if (terminal.shownValid) last = handBackCursor(screen, terminal.shownRows, terminal.shownColumns);
    last += terminalRestoreBytes();
    writeTerminal(terminal.fd, last);
  }
  restoreFd = -1;
  if (runModeFd >= 0) {
    if (modeHeld) tcsetattr(runModeFd, TCSANOW, &runModeSaved);
    runModeFd = -1;
    modeHeld = 0;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  if (terminal.ownsFd) close(terminal.fd);
  terminal.fd = -1;
  terminal.ownsFd = false;
  terminal.onStdout = false;
}

bool takeResumed() {
  if (!resumedFlag) return false;
  resumedFlag = 0;
  return true;
}

bool resumedPending() { return resumedFlag != 0; }

KeyWait readOneKey(int fd) {
  if (!foregroundOf(fd)) return KeyWait::ended;  // a background job waits for no key
  pause(300);
  tcflush(fd, TCIFLUSH);
  struct termios saved {};
  if (tcgetattr(fd, &saved) != 0) return KeyWait::ended;
  keyModeSaved = saved;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  keyModeFd = fd;

  struct termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);  // ISIG stays: Ctrl-C still ends the run
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);                    // Ctrl-S is a key like any other
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) == 0) {
    char key[64];
    ssize_t n;
    do {
      n = read(fd, key, 1);
    } while (n < 0 && errno == EINTR && !resumedFlag);
    if (n < 0 && errno == EINTR) {
      // Stopped and continued: the caller redraws and waits again.
      tcsetattr(fd, TCSANOW, &saved);
      keyModeFd = -1;
      return KeyWait::continued;
    }
    if (n > 0) {
      // The rest of a key that sends several bytes (an arrow sends three)
      // follows at once: read until nothing more comes for a tenth of a
      // second, so that none of it is left for the shell.
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 1;
      if (tcsetattr(fd, TCSANOW, &raw) == 0) {
        for (int reads = 0; reads < 32; ++reads) {
          n = read(fd, key, sizeof key);
          if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
      }
      tcflush(fd, TCIFLUSH);
    }
  }
  tcsetattr(fd, TCSANOW, &saved);
  keyModeFd = -1;
  return KeyWait::ended;
}

}  // namespace console
