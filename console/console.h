#pragma once

#include <string_view>

#include "console/screen.h"
#include "console/stdout_echo.h"
#include "console/terminal.h"

namespace console {

// The text console of a run: the screen model, the terminal it is mirrored
// onto (if any) and standard output, which also receives the texts of print
// and print line when it is not the terminal. A default-constructed Console is
// the model alone: no terminal, no standard output; tests use it so.
struct Console {
  Screen screen;
  Terminal terminal;
  StdoutEcho echo;
};

// Attaches the console to the process: renders on stdout when stdout is a
// terminal, else on /dev/tty when there is one, else nowhere; when stdout is
// not a terminal, the print texts are echoed to it with CR LF line ends. A
// dumb terminal (TERM unset, empty or "dumb") is rendered on never: on stdout
// it gets the print texts and the screen-only lines as plain CR LF lines, in
// the glyphs of the terminal's charset (terminalCharset). A
// run that is not in its terminal's foreground draws nothing there, changes
// no terminal mode and waits for no key.
// The cursor is hidden from the first frame on, typed keys are not echoed
// while the run lasts, and the restore of the terminal is registered with
// the signal cleanup.
void openConsole(Console& console);

// Whether the console echoes to standard output (an echo there and not broken).
inline bool echoing(const Console& console) { return echoOpen(console.echo); }

// Final frame, then the terminal gets its cursor (at the start of a line
// below what was drawn), colours and input mode back; stdout is flushed. Safe to call twice.
void closeConsole(Console& console);

// The screen operations (see screen.h), mirrored onto the terminal at a
// bounded frame rate; print and printLine also go to stdout when it is
// redirected.
void clear(Console& console);
void setColour(Console& console, int fg, int bg);
void locate(Console& console, int row, int column, int cursor = -1);
void print(Console& console, std::string_view text);
void printLine(Console& console, std::string_view text);

// What printLine(text) sends to standard output, without touching the screen:
// for a caller that knows the screen already shows what printLine would leave.
void echoLine(Console& console, std::string_view text);

// printLine on the screen only, never to a redirected stdout (the
// screen-mode graph); a dumb terminal on stdout gets it as a plain line.
void printLineOnScreen(Console& console, std::string_view text);

// Bytes for standard output (the stop notice), after the pending echo: when
// stdout is the terminal (or, for a console of the model alone, always) they
// go through the screen model (CR LF as a line end) and are shown at once;
// otherwise they are written to stdout unchanged.
void writeStandardOutput(Console& console, std::string_view bytes);

// True when both stdin and stdout are terminals (the stop notice's key wait).
bool interactive(const Console& console);

// A short pause, pending input discarded, then one key press read without
// echo (a key that sends several bytes counts once and leaves nothing
// behind); the input mode is restored. Does nothing unless interactive. A
// stop and continue during the wait redraws the screen and waits again.
void waitForKey(Console& console);

// Writes `line` and a line feed to standard error, unless standard error is
// the terminal the console shows its texts on; a stalled or failing standard
// error is given up on as the stdout echo is.
void reportOnStandardError(Console& console, std::string_view line);

// Mirrors the model onto the terminal if a frame is due (a few dozen frames a
// second at most). Cheap enough to call for every operation.
void refresh(Console& console);

// Mirrors the model onto the terminal now and flushes stdout.
void flush(Console& console);

}  // namespace console
