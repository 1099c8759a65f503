#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/files.h"

namespace testing_support {

// The built programs a test starts.
inline constexpr char kHourbar[] = HOURBAR_BINARY;
inline constexpr char kHourgraph[] = HOURGRAPH_BINARY;
inline constexpr char kGenCallersLog[] = GEN_CALLERS_LOG_BINARY;

// What to start and how. `input` and `environment` are for runWithInput and
// runOnTerminal; the limits, closed descriptors, captured stderr and user
// are for runHourbar and startHourbar.
struct RunRequest {
  std::string program = kHourbar;        // the binary: kHourbar, kHourgraph or another built one
  std::vector<std::string> args;         // after the program name
  std::string directory;                 // working directory ("" for the test's own)
  std::string input;                     // the bytes on standard input (runWithInput)
  std::vector<std::string> environment;  // "NAME=VALUE" added, "NAME" alone removes it
  bool inputThroughPipe = false;         // standard input a pipe (read once) instead of a file
  long fileSizeLimit = -1;               // RLIMIT_FSIZE in bytes, -1 for none
  bool oneCpu = false;                   // held to one CPU (the first the test may use), so that a large
                                         // log takes it long enough to be caught while it reads
  bool closeStdout = false;              // start with fd 1 closed
  bool closeStdin = false;               // start with fd 0 closed
  bool captureStderr = false;            // stderr into RunResult::err instead of /dev/null
  int uid = -1;                          // when >= 0 and running as root: run as this user and group id,
                                         // without supplementary groups, from the binary copied where that
                                         // user can reach it
};

// The exit status of a run that asked for `uid` but could not become that
// user or reach the copied binary as that user; the test then skips.
constexpr int kCannotRunAsUser = 126;

// How it ended.
struct RunResult {
  int exitStatus = -1;  // -1 when killed by a signal
  int signal = 0;       // the signal that killed it, 0 if none
  std::string out;      // every byte written to stdout (on a terminal: everything the terminal received)
  std::string err;      // what it wrote to stderr (runHourbar: with captureStderr; empty on a terminal)
};

// Runs the program (hourbar unless the request names another) with stdout
// captured and stdin on /dev/null, in a new session so that it has no
// controlling terminal (as under cron), in the test's environment.
RunResult runHourbar(const RunRequest& request);

// A run of the tool started in the background (see startHourbar).
struct StartedRun {
  int pid = -1;
  int outFd = -1;  // read end of the captured stdout; -1 when stdout went elsewhere
  int errFd = -1;  // the file stderr goes to with captureStderr, else -1
};

// How a started run ended.
struct FinishedRun {
  int exitStatus = -1;    // -1 when killed by a signal
  int signal = 0;         // the signal that killed it, 0 if none
  std::string out;        // what it wrote to the captured stdout
  std::string err;        // what it wrote to stderr, with captureStderr
  long maxRssKb = 0;      // its peak resident memory
  bool timedOut = false;  // still running at the deadline, then killed with SIGKILL
};

// Starts the tool as runHourbar does (new session, stdin on /dev/null) and
// returns at once; stdout goes to `stdoutFd` when that is >= 0 (the caller
// keeps its copy), else to a pipe that finishHourbar reads.
StartedRun startHourbar(const RunRequest& request, int stdoutFd = -1);

// Reads the captured stdout and waits for the end of the run, at most
// `timeoutMs` milliseconds (then kills it and sets timedOut).
FinishedRun finishHourbar(StartedRun& run, int timeoutMs = 60000);

// The bytes process `pid` has read so far by read and pread, whatever the
// descriptor or thread (rchar in /proc/PID/io); -1 when it cannot be known.
long long bytesReadBy(int pid);

// Runs the program with standard output and error captured, `input` on
// standard input, in an environment that starts with LC_ALL=C.UTF-8 and
// TERM=xterm, without NO_COLOR, LANG and LC_CTYPE, then takes `environment`.
RunResult runWithInput(const RunRequest& request);

// Runs the program on a pseudo-terminal of 80 x 25 (standard input, output
// and error all on it, its controlling terminal), in the environment
// runWithInput gives, and returns what it wrote there.
RunResult runOnTerminal(const RunRequest& request);

// Runs `action` (returning bool) in a forked child as user and group `uid`
// without supplementary groups, as a test running as root plants another
// user's files; true when it returned true there, false when it did not or
// that user could not be taken.
template <typename Action>
bool asUser(int uid, Action action) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)
      _exit(2);
    _exit(action() ? 0 : 3);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The STOP line of the stop notice for `location` ("SSSS:EEEE"), with its CR LF.
std::string stopLine(const std::string& location);

}  // namespace testing_support
