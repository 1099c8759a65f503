/*
 * Starts the built programs as child processes and gathers exit status, signal and output for the
 * tests. Background runs come in two halves: startHourbar forks and hands back a pid with open
 * descriptors, and finishHourbar must then be given that same StartedRun to drain, reap and close
 * them; runHourbar is the two in a row. The file-backed and terminal runs fork by themselves and
 * share one child-side setup that fixes the environment before exec. Failures before exec surface
 * as exit codes of the child, while failures in the parent throw.
 */
#include "tests/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

// The build tree may lie below a directory that only its owner can enter (a
// clone in root's home directory), where a dropped user cannot start the
// tool. Such runs start a copy in a directory of its own under the temporary
// directory instead, made once per test process and owned by root, so the
// dropped user can run it but not change it.
const std::string& binaryForDroppedUser(const std::string& program) {
  // Keyed by full path, but the copy takes only the file name, so two programs of the same name in
  // different directories would collide and copy_file would throw.
  static TempDir dir;
  static std::map<std::string, std::string> copies;
  auto found = copies.find(program);
  if (found == copies.end()) {
    const std::string copy = dir.file(std::filesystem::path(program).filename().string());
    std::filesystem::copy_file(program, copy);
    // Mode 0711 lets other users pass through the directory to a known name without listing it.
    if (chmod(copy.c_str(), 0755) != 0 || chmod(dir.path.c_str(), 0711) != 0)
      throw std::runtime_error("cannot make the copy of " + program + " reachable");
    found = copies.emplace(program, copy).first;
  }
  return found->second;
}

// In the child: the working directory, the environment (a UTF-8 locale and
// an xterm unless the request says otherwise), then the program.
[[noreturn]] void startInChild(const RunRequest& request) {
  if (!request.directory.empty() && chdir(request.directory.c_str()) != 0) _exit(127);
  unsetenv("NO_COLOR");
  unsetenv("LANG");
  unsetenv("LC_CTYPE");
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TERM", "xterm", 1);
  // putenv stores the pointer itself, so the strings must stay alive until exec; the request
  // outlives that here.
  for (const std::string& setting : request.environment) putenv(const_cast<char*>(setting.c_str()));
  // All strings go in before any pointer is taken, since growth of the vector could move them.
  std::vector<std::string> store{request.program};
  store.insert(store.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // Reached only when execv fails; _exit skips the exit handlers and stream buffers inherited from
  // the test process.
  _exit(127);
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The timedOut flag is not carried over: a run killed at the deadline shows up as exitStatus -1
// with signal SIGKILL.
RunResult runHourbar(const RunRequest& request) {
  StartedRun started = startHourbar(request);
  // A run that hangs fails its test after five minutes instead of stalling the suite.
  FinishedRun finished = finishHourbar(started, 5 * 60 * 1000);
  RunResult result;
  result.exitStatus = finished.exitStatus;
  result.signal = finished.signal;
  result.out = std::move(finished.out);
  result.err = std::move(finished.err);
  return result;
}

StartedRun startHourbar(const RunRequest& request, int stdoutFd) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps this pipe out of other programs started meanwhile; one holding the write
  // end would delay end of file. The dup2 onto fd 1 clears the flag for the intended child.
  if (stdoutFd < 0 && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const bool dropRoot = request.uid >= 0 && geteuid() == 0;
  // Prepared before the fork, while still root, because making the copy needs root's access and
  // may throw.
  std::vector<std::string> argStore;
  argStore.push_back(dropRoot ? binaryForDroppedUser(request.program) : request.program);
  for (const auto& a : request.args) argStore.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int out = stdoutFd >= 0 ? stdoutFd : pipeFds[1];
  // A memory file never fills up as a pipe would, so stderr can wait until the run is over while
  // only stdout is drained.
  const int err = request.captureStderr ? memfd_create("stderr", MFD_CLOEXEC) : -1;

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    if (!request.directory.empty() && chdir(request.directory.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err >= 0 ? err : null, 2);
    if (null > 2) close(null);
    if (request.closeStdout) close(1);
    if (request.closeStdin) close(0);
    // With CPUs 2 and 3 allowed, the scan stops at 2 and the new mask holds just that one; exec
    // keeps it.
    if (request.oneCpu) {
      cpu_set_t cpus;
      CPU_ZERO(&cpus);
      if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &cpus)) ++first;
        CPU_ZERO(&cpus);
        CPU_SET(first, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
      }
    }
    if (request.fileSizeLimit >= 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(request.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The user id goes last, since without root the process could no longer change its groups.
    if (dropRoot) {
      // Root's supplementary groups go too, else the run could still reach
      // what those groups may reach.
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(request.uid)) != 0 ||
          setuid(static_cast<uid_t>(request.uid)) != 0)
        _exit(kCannotRunAsUser);
      // The temporary directory itself may be out of the user's reach.
      if (access(argv[0], X_OK) != 0) _exit(kCannotRunAsUser);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  StartedRun run;
  run.pid = pid;
  run.errFd = err;
  if (stdoutFd < 0) {
    // The parent's write end must go, else reading stdout would never reach end of file.
    close(pipeFds[1]);
    run.outFd = pipeFds[0];
  }
  return run;
}

FinishedRun finishHourbar(StartedRun& run, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  FinishedRun result;
  bool reaped = run.pid < 0;
  int status = 0;
  struct rusage usage {};
  char buffer[65536];
  // Both conditions matter: bytes may remain in the pipe after the process is reaped, and a
  // process may close stdout long before it exits.
  while (!reaped || run.outFd >= 0) {
    if (run.outFd >= 0) {
      pollfd p{run.outFd, POLLIN, 0};
      // The 10 ms limit lets a silent run still be checked for its end and for the deadline.
      if (poll(&p, 1, 10) > 0) {
        ssize_t n = read(run.outFd, buffer, sizeof buffer);
        if (n > 0) {
          result.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(run.outFd);
          run.outFd = -1;
        }
      }
    } else {
      usleep(5000);
    }
    if (!reaped && wait4(run.pid, &status, WNOHANG, &usage) == run.pid) reaped = true;
    if (!reaped && Clock::now() > deadline) {
      result.timedOut = true;
      kill(run.pid, SIGKILL);
      while (wait4(run.pid, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      reaped = true;
    }
  }
  // Marks the run as collected, so a later call does not wait for or kill a pid that may have been
  // reused.
  run.pid = -1;
  if (run.errFd >= 0) {
    // The child shares this descriptor's file offset, which stands after its last write. Reading
    // by explicit position starts at 0 regardless: 20 bytes written give n = 20, then a read at 20
    // returns 0 and ends the loop.
    for (off_t at = 0;;) {
      const ssize_t n = pread(run.errFd, buffer, sizeof buffer, at);
      if (n <= 0) break;
      result.err.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    close(run.errFd);
    run.errFd = -1;
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.maxRssKb = usage.ru_maxrss;
  return result;
}

long long bytesReadBy(int pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  // Each line is a name and a number, such as "rchar: 4096"; a file that cannot be opened fails
  // the first extraction and leads to -1.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

RunResult runWithInput(const RunRequest& request) {
  TempDir files;
  writeFile(files.file("in"), request.input);
  int pipeEnds[2] = {-1, -1};
  pid_t writer = -1;
  if (request.inputThroughPipe) {
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    // A separate writer process is needed because input larger than the pipe's capacity would
    // block the parent before the program starts.
    writer = fork();
    if (writer < 0) throw std::runtime_error("fork failed");
    if (writer == 0) {
      close(pipeEnds[0]);
      std::size_t done = 0;
      while (done < request.input.size()) {
        const ssize_t n = write(pipeEnds[1], request.input.data() + done, request.input.size() - done);
        if (n <= 0) _exit(0);  // the reader is gone
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    // Closed before the next fork, so neither parent nor program holds a write end and the program
    // sees end of file when the writer exits.
    close(pipeEnds[1]);
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = request.inputThroughPipe ? pipeEnds[0] : open(files.file("in").c_str(), O_RDONLY);
    const int out = open(files.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(files.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    startInChild(request);
  }
  // Without this, a writer facing a full pipe would block for ever after the program quit early,
  // and the wait for it below would hang.
  if (request.inputThroughPipe) close(pipeEnds[0]);
  RunResult run;
  run.exitStatus = exitStatusOf(pid);
  if (writer > 0) exitStatusOf(writer);
  run.out = readFile(files.file("out"));
  run.err = readFile(files.file("err"));
  return run;
}

RunResult runOnTerminal(const RunRequest& request) {
  int master = -1;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) startInChild(request);
  RunResult run;
  char buffer[4096];
  // Output is drained before waiting, as a child blocked on a full terminal buffer would never
  // exit.
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has gone and the terminal is closed
    }
  }
  close(master);
  run.exitStatus = exitStatusOf(pid);
  return run;
}

std::string stopLine(const std::string& location) {
  return "STOP in line No line number in module HOURBAR  at address " + location + "\r\n";
}

}  // namespace testing_support
