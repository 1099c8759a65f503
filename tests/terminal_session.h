#pragma once

#include <string>
#include <vector>

namespace testing_support {

// One character cell of a terminal as the emulator reports it. Colours are
// ANSI numbers: 0-7 the normal colours (1 red, 4 blue), 8-15 the bright ones,
// higher the 256-colour palette, -1 the terminal's default.
struct TerminalCell {
  std::string glyph = " ";  // UTF-8
  int fg = -1;
  int bg = -1;
  bool bold = false;
};

// The terminal's cursor; rows and columns count from 1.
struct TerminalCursor {
  int row = 0;
  int column = 0;
  bool visible = false;
  bool autowrap = false;
};

// A command running in a detached tmux session of its own (a private server
// socket) on a terminal of exactly `columns` x `rows`. When the command ends,
// its exit status is recorded; the pane then reads one line of input (so it
// shows whatever the command left behind and takes what was typed next) and
// prints "rest=[LINE]" (control bytes shown as ^X) and "after-run" in the
// terminal's default colours.
struct TerminalSession {
  std::string socket;  // tmux -L name
  std::string sessionName = "hourbar";
  std::string workDir;  // the harness's own files (config, exit status)
  std::string error;    // why the session could not start; empty when it runs
  ~TerminalSession();
};

// True when tmux can be run.
bool tmuxAvailable();

// Starts `command` (a line for /bin/sh) in `directory`. On failure the
// session's `error` says why.
void startSession(TerminalSession& session, const std::string& directory, const std::string& command, int rows = 25,
                  int columns = 80);

// Polls until the pane shows `text` anywhere; false after `timeoutMs`.
bool waitForText(const TerminalSession& session, const std::string& text, int timeoutMs = 20000);

// Polls until the command has ended and gives its exit status; -1 after
// `timeoutMs`.
int waitForExit(const TerminalSession& session, int timeoutMs = 20000);

// Polls until the pane's terminal reads input key by key (canonical mode off),
// as a program waiting for a single key sets it; false after `timeoutMs`.
bool waitForKeyInput(const TerminalSession& session, int timeoutMs = 20000);

// Whether the pane's terminal is in its usual line mode: canonical input and
// echo of typed keys on.
bool lineModeInput(const TerminalSession& session);

// The pane's rows as text (UTF-8), each padded with spaces to the width.
std::vector<std::string> captureText(const TerminalSession& session);

// The pane's cells with their colours, row by row.
std::vector<std::vector<TerminalCell>> captureCells(const TerminalSession& session);

// The pane's cursor.
TerminalCursor cursorOf(const TerminalSession& session);

// Sends tmux key names (e.g. "Up", "Enter", "C-c").
void sendKeys(const TerminalSession& session, const std::vector<std::string>& keys);

// Types `text` literally.
void typeText(const TerminalSession& session, const std::string& text);

// Ends the session and its tmux server (also done by the destructor).
void endSession(TerminalSession& session);

// The text of `cells` from `column` (from 1) for `length` cells.
std::string cellText(const std::vector<TerminalCell>& row, int column, int length);

// A shell word for /bin/sh that stands for `text` exactly.
std::string shellQuote(const std::string& text);

// A line for the pane's shell that runs `before`, writes its process id to
// `pidFile`, then execs into the tool with `args`, so the id is the tool's.
std::string commandWithPid(const std::string& args, const std::string& pidFile, const std::string& before = "");

// The process id written to `pidFile`, waited for up to 10 s; -1 if none came.
int readPid(const std::string& pidFile);

// The colour the emulator reports for the terminal's default.
inline constexpr int kDefaultColour = -1;

// Every cell of `row` from `first` to `last` (from 1) has these colours.
void expectColours(const std::vector<std::vector<TerminalCell>>& cells, int row, int first, int last, int fg, int bg,
                   const std::string& what);

// After the tool has ended: the input in line mode, the cursor shown with
// autowrap on, a line typed next reaching the shell as typed (echoed where
// the tool left the cursor, nothing left over from the tool) and the shell's
// output in the terminal's default colours; `what` names the case.
void expectTerminalGivenBack(const TerminalSession& session, const std::string& what);

}  // namespace testing_support
