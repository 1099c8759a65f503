#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/charset.h"
#include "console/screen.h"

namespace console {

// The real terminal the screen model is mirrored onto.
struct Terminal {
  int fd = -1;              // -1: no terminal, nothing is rendered
  bool onStdout = false;    // fd is standard output itself
  bool ownsFd = false;      // fd was opened on /dev/tty and is closed at the end
  Screen shown;             // what the terminal shows now, as far as known
  bool shownValid = false;  // false until the first frame cleared the terminal
  bool dirty = false;       // the model changed since the last frame
  std::int64_t lastFrameNs = 0;
  std::string frame;  // bytes of the frame being built
  int shownRows = 0;  // the terminal's size when the last frame was drawn
  int shownColumns = 0;
  std::uint64_t shownChanges = 0;   // Screen::changes when the last frame was drawn
  bool keyInput = false;            // stdin and stdout are both terminals (the key wait)
  bool failed = false;              // a write to the terminal failed; nothing more is drawn
  Charset charset = Charset::utf8;  // how the glyphs are sent (terminalCharset)
  bool colours = true;              // the cells' colours are sent (not when NO_COLOR is set)
};

// True when the environment's NO_COLOR is set and not empty: a terminal then
// gets no colours.
bool noColourAsked();

// The bytes that give a terminal back its usual state at the end of a run:
// colours reset, cursor shown, autowrap on.
std::string_view terminalRestoreBytes();

// True when TERM is unset, empty or "dumb": a terminal that takes no escape
// sequence.
bool dumbTerminal();

// False when `fd` is a terminal whose foreground process group is another
// one (the run is a background job there); true otherwise.
bool foregroundOf(int fd);

// Picks the terminal to render on (stdout if it is a terminal, else /dev/tty,
// else none; none for a dumb terminal or when the run is not in the
// terminal's foreground), takes its charset from the locale and TERM and
// leaves the colours out when NO_COLOR asks, turns off the echo of typed keys there while the
// run lasts and registers the restore of the terminal with the signal
// cleanup: a fatal signal restores it, SIGTSTP gives it back before the
// stop, SIGCONT takes it again and makes the next frame a full redraw.
void openTerminal(Terminal& terminal);

// True once after each SIGCONT that took the terminal again, until a frame
// (renderNow) or this call has taken note of it.
bool takeResumed();

// Whether a SIGCONT took the terminal again and no frame has been drawn since.
bool resumedPending();

// Draws a frame that brings the terminal to show `screen` now, clipped to the
// terminal's current size; does nothing without a terminal or while the
// process is not in the terminal's foreground.
void renderNow(Terminal& terminal, const Screen& screen);

// Final frame, colours reset, cursor shown, autowrap on, the terminal's
// cursor at the start of a line below what was drawn and not above the
// model's cursor (handBackCursor), input mode restored and /dev/tty closed;
// nothing is written when the terminal was given back at a stop and the run
// continued in the background. Safe to call twice.
void closeTerminal(Terminal& terminal, const Screen& screen);

// How a key wait ended.
enum class KeyWait { ended, continued };

// After a short pause, discards pending input on `fd`, reads one key press
// without echo (all bytes of a key that sends several), discards what is left
// and restores the input mode. Returns `ended` after the key, at end of input,
// on an error or at once when the run is not in `fd`'s foreground; returns
// `continued` (input mode restored) when the run was stopped and continued
// during the wait, for the caller to redraw and wait again.
KeyWait readOneKey(int fd);

}  // namespace console
