#include "console/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace console {

namespace {

constexpr std::int64_t kFrameIntervalNs = 33'000'000;  // about 30 frames a second

// Whether print(text) starts with a line end where the cursor stands now.
bool printStartsWithLineEnd(const Screen& screen, std::string_view text) {
  return !text.empty() && screen.column != 1 && text.size() > static_cast<std::size_t>(kColumns + 1 - screen.column);
}

// Must run before the model prints the same text, because the leading line end depends on where
// the cursor stood beforehand.
void echoPrint(Console& console, std::string_view text, bool lineEndAfter) {
  if (printStartsWithLineEnd(console.screen, text)) echoBytes(console.echo, "\r\n");
  if (console.echo.glyphs) {
    echoBytes(console.echo, textIn(console.echo.charset, text));
  } else {
    echoBytes(console.echo, text);
  }
  if (lineEndAfter) echoBytes(console.echo, "\r\n");
}

// The bytes of standard output shown on the screen as a terminal shows
// them: CR LF and a lone LF end the line, a lone CR goes back to column 1.
void feedScreen(Screen& screen, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    // A CR that is the last byte of one call counts as a lone one; an LF opening the next call
    // still ends the line, so a split pair gives the same screen.
    if (ch == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      lineEnd(screen);
      ++i;
    } else if (ch == '\n') {
      lineEnd(screen);
    } else if (ch == '\r') {
      locate(screen, screen.row, 1);
    } else {
      // One byte at a time, so that a long text fills the rest of the row before wrapping; printed
      // whole, it would move to the next row.
      print(screen, bytes.substr(i, 1));
    }
  }
}

}  // namespace

void openConsole(Console& console) {
  console.terminal.keyInput = isatty(0) && isatty(1) && foregroundOf(0);
  // A dumb terminal on stdout takes the texts as a redirected stdout does.
  const bool plainStdout = !isatty(1) || dumbTerminal();
  // A closed descriptor 1 gets no echo. A redirected stdout is echoed to even from the background;
  // only a dumb terminal requires the foreground.
  if (plainStdout && fcntl(1, F_GETFD) != -1 && (!isatty(1) || foregroundOf(1))) {
    openStdoutEcho(console.echo, 1);
    console.echo.screenLines = dumbTerminal();
    // Only a terminal gets glyphs; a redirected stdout keeps the bytes.
    console.echo.glyphs = isatty(1);
    if (console.echo.glyphs) console.echo.charset = terminalCharset();
  }
  openTerminal(console.terminal);
}

void closeConsole(Console& console) {
  flushEcho(console.echo);
  closeTerminal(console.terminal, console.screen);
}

void clear(Console& console) {
  clear(console.screen);
  refresh(console);
}

void setColour(Console& console, int fg, int bg) {
  setColour(console.screen, fg, bg);
  refresh(console);
}

void locate(Console& console, int row, int column, int cursor) {
  locate(console.screen, row, column, cursor);
  refresh(console);
}

void print(Console& console, std::string_view text) {
  if (echoing(console)) echoPrint(console, text, false);
  print(console.screen, text);
  refresh(console);
}

void printLine(Console& console, std::string_view text) {
  if (echoing(console)) echoPrint(console, text, true);
  printLine(console.screen, text);
  refresh(console);
}

// The model's column still decides whether a line end goes first, although the model itself is
// left unchanged.
void echoLine(Console& console, std::string_view text) {
  if (echoing(console)) echoPrint(console, text, true);
}

void printLineOnScreen(Console& console, std::string_view text) {
  if (echoing(console) && console.echo.screenLines) echoPrint(console, text, true);
  printLine(console.screen, text);
  refresh(console);
}

void writeStandardOutput(Console& console, std::string_view bytes) {
  flushEcho(console.echo);
  if (console.echo.fd >= 0) {
    writeGuarded(console.echo, bytes);
    return;
  }
  feedScreen(console.screen, bytes);
  flush(console);
}

bool interactive(const Console& console) { return console.terminal.keyInput; }

void waitForKey(Console& console) {
  if (!interactive(console)) return;
  // Shows a postponed frame first, or the user might be asked for a key before seeing the prompt.
  flush(console);
  while (readOneKey(0) == KeyWait::continued) flush(console);
}

void reportOnStandardError(Console& console, std::string_view line) {
  struct stat err {};
  if (fstat(2, &err) != 0) return;
  // Not twice on the one terminal: the screen (or the dumb terminal's
  // echo) shows the line already.
  if (isatty(2)) {
    // Device numbers are compared because one terminal can be open on several descriptors. A piped
    // echo is no terminal and so does not suppress the report.
    for (int fd : {console.terminal.fd, console.echo.fd}) {
      struct stat other {};
      if (fd >= 0 && isatty(fd) && fstat(fd, &other) == 0 && other.st_rdev == err.st_rdev) return;
    }
  }
  StdoutEcho errorEcho;
  errorEcho.fd = 2;
  setOutputKind(errorEcho, err.st_mode);
  std::string bytes(line);
  bytes += '\n';
  writeGuarded(errorEcho, bytes);
}

void refresh(Console& console) {
  Terminal& terminal = console.terminal;
  if (terminal.fd >= 0 && resumedPending()) {
    flush(console);
    return;
  }
  if (terminal.fd < 0 || console.screen.changes == terminal.shownChanges) return;
  const std::int64_t now = nowNs();
  // With a frame drawn at 0 ms, a change at 20 ms only marks the terminal dirty; one at 40 ms
  // draws both changes.
  if (now - terminal.lastFrameNs < kFrameIntervalNs) {
    terminal.dirty = true;
    return;
  }
  terminal.lastFrameNs = now;
  renderNow(terminal, console.screen);
}

void flush(Console& console) {
  Terminal& terminal = console.terminal;
  if (terminal.fd >= 0 &&
      (!terminal.shownValid || resumedPending() || console.screen.changes != terminal.shownChanges)) {
    terminal.lastFrameNs = nowNs();
    renderNow(terminal, console.screen);
  }
  flushEcho(console.echo);
}

}  // namespace console
