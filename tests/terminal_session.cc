/*
 * Runs a command line inside a detached tmux server and reads back what its terminal shows, so
 * tests can check text, colours, cursor and input mode. startSession picks the socket name and
 * working directory; screen queries and keystrokes then go through tmux(), which runs the client
 * by way of runCommand. captureCells parses tmux's escape-coded dump into cells, and the text
 * searches and final checks build on that grid. The server runs independently of the test, so
 * callers start a session, wait for text, key input or exit, and then inspect or type.
 */
#include "tests/terminal_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

// A status of -1 means no exit code was obtained: the pipe or fork failed, or a signal ended the
// child. 127 also covers a program that could not be executed.
struct CommandResult {
  int status = -1;
  std::string out;
};

// Runs `args` (no shell) with stdout captured and stdin, stderr on /dev/null.
CommandResult runCommand(const std::vector<std::string>& args) {
  CommandResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  // execvp wants writable char pointers, so argv points into this copy; store must stay unchanged
  // until the child has called execvp.
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(fds[1], 1);
    dup2(null, 2);
    close(fds[0]);
    close(fds[1]);
    setenv("LC_ALL", "C.UTF-8", 1);
    execvp(argv[0], argv.data());
    // _exit leaves without running the test process's exit handlers or flushing stdio buffers the
    // child inherited.
    _exit(127);
  }
  // The parent must drop its write end, or the read loop below would never see end of file.
  close(fds[1]);
  char buffer[65536];
  // Output is drained before waitpid: a child that fills the pipe blocks until someone reads, so
  // waiting first could hang both. A read interrupted by a signal is retried.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      result.out.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The -L name selects this session's private server, so a developer's own tmux is not touched. The
// arguments are taken by value because the prefix is inserted in front of them.
CommandResult tmux(const TerminalSession& session, std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-u", "-L", session.socket});
  return runCommand(args);
}

std::int64_t nowMs() {
  struct timespec now {};
  // The monotonic clock keeps the deadlines right when the wall clock is changed during a test.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void shortPause() { usleep(50'000); }

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A stray continuation byte (0x80 to 0xbf) counts as length 1, so the caller still moves forward.
// For example, 0xe2 gives 3.
std::size_t utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// Applies one SGR sequence to the running pen; codes not listed are ignored. For example, 1;31;44
// gives bold, fg 1, bg 4, and 38;5;208 gives fg 208.
void applySgr(const std::vector<int>& params, TerminalCell& pen) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // clang-format off
    const int p = params[i];
    if (p == 0) pen = TerminalCell{};
    else if (p == 1) pen.bold = true;
    else if (p == 22) pen.bold = false;
    else if (p >= 30 && p <= 37) pen.fg = p - 30;
    else if (p == 39) pen.fg = -1;
    else if (p >= 40 && p <= 47) pen.bg = p - 40;
    else if (p == 49) pen.bg = -1;
    else if (p >= 90 && p <= 97) pen.fg = p - 90 + 8;
    // clang-format on
    else if (p >= 100 && p <= 107)
      pen.bg = p - 100 + 8;
    else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? pen.fg : pen.bg) = params[i + 2];
      // Step over the consumed operands; otherwise the 1 in 38;5;1 would be taken as bold.
      i += 2;
    } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
      i += 4;  // a true colour: not used by the tool
    }
  }
}

std::string paneTty(const TerminalSession& session) {
  std::string tty = tmux(session, {"display", "-p", "-t", session.sessionName, "#{pane_tty}"}).out;
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
  return tty;
}

// Reads the line settings by opening the pane's tty from outside the session. O_NOCTTY keeps that
// terminal from becoming the test's controlling one. The contents of mode count only when this
// returns true.
bool paneMode(const TerminalSession& session, struct termios& mode) {
  const std::string tty = paneTty(session);
  if (tty.empty()) return false;
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = tcgetattr(fd, &mode) == 0;
  close(fd);
  return ok;
}

}  // namespace

// endSession empties the names it has dealt with, so destruction after an explicit call does
// nothing more. Pass sessions by reference: a copy holds the same names and would end the session
// when destroyed.
TerminalSession::~TerminalSession() { endSession(*this); }

bool tmuxAvailable() { return runCommand({"tmux", "-V"}).status == 0; }

// Inside single quotes only the quote itself is special, so each one closes the word, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'. Empty text becomes '', still one word.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) {
    if (ch == '\'')
      quoted += "'\\''";
    else
      quoted += ch;
  }
  return quoted + "'";
}

// exec keeps the process id, so the $$ written by the inner shell is the tool's. pidFile is quoted
// twice, once for each shell that parses it. args and before go in as shell text, so before must
// end with its own separator, such as "; ".
std::string commandWithPid(const std::string& args, const std::string& pidFile, const std::string& before) {
  return "sh -c " +
         shellQuote(before + "echo $$ > " + shellQuote(pidFile) + "; exec " + shellQuote(HOURBAR_BINARY) + " " + args);
}

int readPid(const std::string& pidFile) {
  for (int tries = 0; tries < 2000; ++tries) {
    // The file is reopened on each try, since it may not exist yet or may still be empty; both
    // make the extraction fail and lead to another try.
    std::ifstream in(pidFile);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void startSession(TerminalSession& session, const std::string& directory, const std::string& command, int rows,
                  int columns) {
  // The process id separates test processes running at once, and the counter separates sessions
  // within one process.
  static std::atomic<int> counter{0};
  session.socket = "hourbar-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::string pattern = (std::filesystem::temp_directory_path() / "hourbar-tmux-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) {
    session.error = "cannot make a directory for the session";
    return;
  }
  session.workDir = pattern;
  const std::string config = session.workDir + "/tmux.conf";
  {
    // The block closes the stream, so the settings are on disk before tmux reads them. With the
    // status line off, the pane gets all the rows asked for.
    std::ofstream out(config);
    out << "set -g status off\n"
           "set -g default-terminal tmux-256color\n"
           "set -g default-shell /bin/sh\n"
           "set -g remain-on-exit on\n"
           "set -g history-limit 100\n";
  }
  // The script catches INT with a handler instead of ignoring it: Ctrl-C then leaves the shell
  // alive, while the command starts with the default action, since an ignored signal would stay
  // ignored across exec. If cd fails, the shell exits before writing a status, so waitForExit runs
  // into its timeout. The final sleep keeps the pane's process alive for inspection.
  const std::string statusFile = session.workDir + "/status";
  // The exit status is written to a side file and renamed into place, so it
  // is never read half written; nothing of it reaches the terminal.
  const std::string script = "trap true INT; cd " + shellQuote(directory) + " || exit 99; " + command +
                             "\nst=$?; echo $st > " + shellQuote(statusFile + ".new") + "; mv " +
                             shellQuote(statusFile + ".new") + " " + shellQuote(statusFile) +
                             "; IFS= read -r rest; printf 'rest=[%s]\\n' \"$rest\" | cat -v; printf 'after-run\\n';"
                             " exec sleep 3600";
  // This status is that of the tmux client, which returns as soon as the detached session exists;
  // the command's own result comes through the status file. The script is quoted once more because
  // tmux hands this last argument to a shell.
  const CommandResult started =
      runCommand({"tmux", "-u", "-L", session.socket, "-f", config, "new-session", "-d", "-s", session.sessionName,
                  "-x", std::to_string(columns), "-y", std::to_string(rows), "/bin/sh -c " + shellQuote(script)});
  if (started.status != 0) session.error = "tmux new-session failed";
}

// Each row is searched separately, so text that wraps onto the next row is not found.
bool waitForText(const TerminalSession& session, const std::string& text, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    for (const auto& line : captureText(session))
      if (line.find(text) != std::string::npos) return true;
    // The deadline is tested after looking, so even a timeout of 0 gets one look.
    if (nowMs() > deadline) return false;
    shortPause();
  }
}

// An exit status lies between 0 and 255, so -1 can only mean the timeout.
int waitForExit(const TerminalSession& session, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  const std::string statusFile = session.workDir + "/status";
  for (;;) {
    std::ifstream in(statusFile);
    int status = -1;
    if (in >> status) return status;
    if (nowMs() > deadline) return -1;
    shortPause();
  }
}

bool waitForKeyInput(const TerminalSession& session, int timeoutMs) {
  const std::int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    struct termios mode {};
    // A failed mode query counts as not ready yet and is retried, which covers a pane that is
    // still starting.
    if (paneMode(session, mode) && (mode.c_lflag & ICANON) == 0) return true;
    if (nowMs() > deadline) return false;
    usleep(10'000);
  }
}

// Also false when the tty cannot be queried, so false alone does not prove that the mode was
// changed.
bool lineModeInput(const TerminalSession& session) {
  struct termios mode {};
  return paneMode(session, mode) && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

// Rows match captureCells one to one, but offsets in the strings are bytes, not columns, once a
// glyph takes several bytes. Use cellText to pick by column.
std::vector<std::string> captureText(const TerminalSession& session) {
  std::vector<std::string> rows;
  for (const auto& row : captureCells(session)) {
    std::string text;
    for (const auto& cell : row) text += cell.glyph;
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::vector<TerminalCell>> captureCells(const TerminalSession& session) {
  const std::string size =
      tmux(session, {"display", "-p", "-t", session.sessionName, "#{pane_width} #{pane_height}"}).out;
  // These stay in force when tmux prints nothing; together with the padding below, a failed query
  // then looks like a blank 80 by 25 screen.
  int width = 80, height = 25;
  std::istringstream(size) >> width >> height;
  // -e keeps the colour sequences and -N the trailing spaces, whose background colour would
  // otherwise be lost.
  const std::string out = tmux(session, {"capture-pane", "-p", "-e", "-N", "-t", session.sessionName}).out;
  std::vector<std::vector<TerminalCell>> rows;
  TerminalCell pen;  // tmux writes only the changes, and they carry over to the next rows
  for (const auto& line : splitLines(out)) {
    std::vector<TerminalCell> row;
    std::size_t i = 0;
    while (i < line.size()) {
      const unsigned char b = static_cast<unsigned char>(line[i]);
      if (b == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
        std::size_t j = i + 2;
        // Starting with a single 0 makes a bare ESC[m a reset. In ESC[1;31m the 0 grows to 1, the
        // semicolon appends a new 0, and that grows to 31.
        std::vector<int> params{0};
        while (j < line.size() &&
               (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == ';' || line[j] == ':')) {
          if (line[j] == ';' || line[j] == ':')
            params.push_back(0);
          else
            params.back() = params.back() * 10 + (line[j] - '0');
          ++j;
        }
        // Sequences with another final byte are skipped without effect; either way parsing resumes
        // after the final byte.
        if (j < line.size() && line[j] == 'm') applySgr(params, pen);
        i = j + 1;
      } else {
        const std::size_t length = utf8Length(b);
        TerminalCell cell = pen;
        cell.glyph = line.substr(i, length);
        row.push_back(cell);
        i += length;
      }
    }
    while (static_cast<int>(row.size()) < width) row.push_back(TerminalCell{});
    rows.push_back(row);
  }
  // Missing rows are filled with blank default cells, so callers can index up to the pane's
  // height.
  while (static_cast<int>(rows.size()) < height)
    rows.push_back(std::vector<TerminalCell>(static_cast<std::size_t>(width)));
  return rows;
}

TerminalCursor cursorOf(const TerminalSession& session) {
  const std::string out =
      tmux(session, {"display", "-p", "-t", session.sessionName, "#{cursor_x} #{cursor_y} #{cursor_flag} #{wrap_flag}"})
          .out;
  TerminalCursor cursor;
  // tmux counts from 0, so 1 is added below. With no answer, -1 becomes row and column 0, outside
  // the valid range, and both flags read as false.
  int x = -1, y = -1, visible = 0, wrap = 0;
  std::istringstream(out) >> x >> y >> visible >> wrap;
  cursor.row = y + 1;
  cursor.column = x + 1;
  cursor.visible = visible == 1;
  cursor.autowrap = wrap == 1;
  return cursor;
}

void sendKeys(const TerminalSession& session, const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", session.sessionName};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(session, args);
}

// -l turns off key-name lookup: "Enter" is typed as five letters here, whereas sendKeys presses
// the key.
void typeText(const TerminalSession& session, const std::string& text) {
  tmux(session, {"send-keys", "-t", session.sessionName, "-l", text});
}

void endSession(TerminalSession& session) {
  if (!session.socket.empty()) {
    // The path has to be asked for while the server is still up; after kill-server nobody could
    // answer.
    std::string socketPath = tmux(session, {"display", "-p", "#{socket_path}"}).out;
    while (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
    tmux(session, {"kill-server"});
    if (!socketPath.empty()) unlink(socketPath.c_str());
    session.socket.clear();
  }
  if (!session.workDir.empty()) {
    // The error_code overload reports failure without throwing, which matters because the
    // destructor runs this.
    std::error_code ignored;
    std::filesystem::remove_all(session.workDir, ignored);
    session.workDir.clear();
  }
}

// Stops at the end of the row, so the result may hold fewer than length cells.
std::string cellText(const std::vector<TerminalCell>& row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length && c - 1 < static_cast<int>(row.size()); ++c)
    text += row[static_cast<std::size_t>(c - 1)].glyph;
  return text;
}

// Indexes without a bounds check: row, first and last must lie inside the grid. EXPECT lets the
// loop go on, so each wrong cell is reported.
void expectColours(const std::vector<std::vector<TerminalCell>>& cells, int row, int first, int last, int fg, int bg,
                   const std::string& what) {
  for (int c = first; c <= last; ++c) {
    const auto& cell = cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)];
    EXPECT_EQ(cell.fg, fg) << what << ": foreground of row " << row << ", column " << c;
    EXPECT_EQ(cell.bg, bg) << what << ": background of row " << row << ", column " << c;
  }
}

void expectTerminalGivenBack(const TerminalSession& session, const std::string& what) {
  EXPECT_TRUE(lineModeInput(session)) << what << ": input mode not restored";
  // Taken before anything is typed, because the echoed Z moves the cursor and its column is needed
  // below.
  const TerminalCursor cursor = cursorOf(session);
  EXPECT_TRUE(cursor.visible) << what;
  EXPECT_TRUE(cursor.autowrap) << what;
  typeText(session, "Z");
  sendKeys(session, {"Enter"});
  // after-run is printed after the rest= line, so once it shows, both lines are there and the
  // shell has only its sleep left. The two captures below therefore see the same screen.
  ASSERT_TRUE(waitForText(session, "after-run")) << what;
  const auto text = captureText(session);
  const auto cells = captureCells(session);
  bool found = false;
  for (std::size_t r = 0; r < text.size(); ++r) {
    if (text[r].rfind("rest=[", 0) != 0) continue;
    found = true;
    // The shell's lines may land inside what the tool drew: only their own
    // cells count.
    EXPECT_EQ(cellText(cells[r], 1, 8), "rest=[Z]") << what << ": the shell got what the tool left over: " << text[r];
    EXPECT_EQ(cellText(cells[r + 1], 1, 9), "after-run") << what;
    // r counts from 0 but expectColours from 1: with r = 4, the rest= line is row 5 and after-run
    // row 6.
    expectColours(cells, static_cast<int>(r + 1), 1, 8, kDefaultColour, kDefaultColour, what + ", shell output");
    expectColours(cells, static_cast<int>(r + 2), 1, 9, kDefaultColour, kDefaultColour, what + ", shell output");
    // The typed Z was echoed where the tool left the cursor, on the row
    // above (the shell's lines may have scrolled the terminal since).
    ASSERT_GT(r, 0u) << what;
    const auto& typed = cells[r - 1][static_cast<std::size_t>(cursor.column - 1)];
    EXPECT_EQ(typed.glyph, "Z") << what;
    EXPECT_EQ(typed.fg, kDefaultColour) << what;
    EXPECT_EQ(typed.bg, kDefaultColour) << what;
  }
  EXPECT_TRUE(found) << what << ": no rest= line";
}

}  // namespace testing_support
