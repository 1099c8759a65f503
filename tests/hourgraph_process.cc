/*
 * Runs a program in a forked child and hands back its exit status and what it wrote. Both ways of
 * running share the same child setup and the same wait. The captured run sends output to temporary
 * files and reads them after the child has ended, while the terminal run collects output from the
 * pseudo-terminal's master side as it arrives.
 */
#include "tests/hourgraph_process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/process.h"

namespace testing_support {

namespace {

// In the child: the working directory, the environment (a UTF-8 locale and
// an xterm unless the request says otherwise), then the program.
[[noreturn]] void startInChild(const HourgraphRequest& request, const char* binary = HOURGRAPH_BINARY) {
  if (!request.directory.empty() && chdir(request.directory.c_str()) != 0) _exit(127);
  unsetenv("NO_COLOR");
  unsetenv("LANG");
  unsetenv("LC_CTYPE");
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TERM", "xterm", 1);
  // Applied after the defaults, so a request can replace them, for example with TERM=dumb. putenv
  // keeps the pointer itself, so the strings must stay alive until execv.
  for (const std::string& setting : request.environment) putenv(const_cast<char*>(setting.c_str()));
  std::vector<std::string> store{binary};
  store.insert(store.end(), request.args.begin(), request.args.end());
  // The pointers refer into store, so they are taken only once it has stopped growing.
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Retries when a signal interrupts the wait. A child that exits with 127 gives 127, one killed by
// a signal gives -1.
int exitStatusOf(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

HourgraphRun runHourgraph(const HourgraphRequest& request) {
  TempDir files;
  writeFile(files.file("in"), request.input);
  int pipeEnds[2] = {-1, -1};
  pid_t writer = -1;
  if (request.inputThroughPipe) {
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    writer = fork();
    if (writer < 0) throw std::runtime_error("fork failed");
    if (writer == 0) {
      close(pipeEnds[0]);
      std::size_t done = 0;
      // A write may take only part of the data: if 65536 of 100000 bytes go through, the next
      // starts at offset 65536.
      while (done < request.input.size()) {
        const ssize_t n = write(pipeEnds[1], request.input.data() + done, request.input.size() - done);
        if (n <= 0) _exit(0);  // the reader is gone
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    // Closed before the program is forked, or an inherited write end would keep it from ever
    // seeing end of input.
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
  // With this read end still open, a writer whose program quit early could block on a full pipe,
  // and the wait for it below would hang.
  if (request.inputThroughPipe) close(pipeEnds[0]);
  HourgraphRun run;
  run.exitStatus = exitStatusOf(pid);
  if (writer > 0) exitStatusOf(writer);
  run.out = readFile(files.file("out"));
  run.err = readFile(files.file("err"));
  return run;
}

HourgraphRun runHourgraphOnTerminal(const HourgraphRequest& request) {
  return runOnTerminal(HOURGRAPH_BINARY, request);
}

HourgraphRun runOnTerminal(const char* binary, const HourgraphRequest& request) {
  int master = -1;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) startInChild(request, binary);
  HourgraphRun run;
  char buffer[4096];
  // Drains the terminal before waiting, since a child blocked on a full terminal buffer would
  // never exit.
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

}  // namespace testing_support
