// Faults around a run of the built tool: odd logs, signals in the middle of
// the work, a log that changes under the reader, a standard output that
// nobody reads. Each must end cleanly and leave existing bulletins as they
// were.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/replace_file.h"

#include "tests/process.h"
#include "tests/terminal_session.h"

namespace {

using testing_support::FinishedRun;
using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::runHourbar;
using testing_support::RunRequest;
using testing_support::stopLine;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kOldPlain = "the old plain bulletin\r\n";
const std::string kOldColour = "\x1B[37;44;1mthe old colour bulletin\x1B[37;44;0m\r\n";

// Bulletins from an earlier run, which a failed run must leave alone.
void placeOldBulletins(const TempDir& dir) {
  writeFile(dir.file("BULLET1.BBS"), kOldPlain);
  writeFile(dir.file("BULLET1.CLR"), kOldColour);
}

void expectOldBulletins(const TempDir& dir, const std::string& what) {
  const std::string plain = readFile(dir.file("BULLET1.BBS"));
  const std::string colour = readFile(dir.file("BULLET1.CLR"));
  EXPECT_TRUE(plain == kOldPlain) << what << ": BULLET1.BBS now holds " << plain.size() << " bytes";
  EXPECT_TRUE(colour == kOldColour) << what << ": BULLET1.CLR now holds " << colour.size() << " bytes";
}

// A busy board's log of about `megabytes` MB, written in 1 MB blocks.
void writeBigLog(const std::string& path, int megabytes) {
  static const char* const kSpeeds[] = {"300", "1200", "2400", "4800", "9600", "19200", "14400"};
  std::string block;
  for (int n = 0; block.size() < (1 << 20); ++n) {
    char record[160];
    std::snprintf(record, sizeof record,
                  "CALLER NUMBER %d called at %02d:%02d on %02d-%02d-89 at %s baud\r\n"
                  "     Logged off at %02d:%02d\r\n",
                  n, n % 24, n * 7 % 60, n % 12 + 1, n % 28 + 1, kSpeeds[n % 7], n % 24, (n * 7 + 5) % 60);
    block += record;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (int k = 0; k < megabytes; ++k)
    ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  close(fd);
}

const std::string kSmallLog =
    "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n"
    "     Logged off at 14:31\r\n"
    "MARY JONES called at 21:45 on 01-03-89 at 9600 baud\r\n";

// Waits until process `pid` has read at least 1 MB (far more than starting
// the tool reads, far less than the big logs); returns what it has read
// then, or -1 if it ended first.
long long waitUntilReading(int pid) {
  for (int tries = 0; tries < 20000; ++tries) {
    const long long read = testing_support::bytesReadBy(pid);
    if (read >= (1 << 20)) return read;
    if (read < 0 || kill(pid, 0) != 0) return -1;
    usleep(500);
  }
  return -1;
}

// Stops process `pid` with SIGSTOP and waits until it stands still; false
// if it ended first.
bool stopProcess(int pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  for (int tries = 0; tries < 4000; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos || name + 2 >= text.size()) return false;
    const char state = text[name + 2];
    if (state == 'T' || state == 't') return true;
    if (state == 'Z' || state == 'X') return false;
    usleep(500);
  }
  return false;
}

int openNull() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

// `hourbar /B BULLET1 /C /P` started in `dir`, held to one CPU so that the
// tally lasts until a signal catches it, its output to /dev/null.
testing_support::StartedRun startBulletinRun(const TempDir& dir) {
  RunRequest request;
  request.args = {"/B", "BULLET1", "/C", "/P"};
  request.directory = dir.path;
  request.oneCpu = true;
  const int null = openNull();
  testing_support::StartedRun run = testing_support::startHourbar(request, null);
  close(null);
  return run;
}

// Every catchable signal whose default action ends a process, with its
// name, and real-time ones from both ends of their range.
struct NamedSignal {
  int sig;
  std::string name;
};
const std::vector<NamedSignal> kFatalSignals = {
    {SIGHUP, "HUP"},     {SIGINT, "INT"},   {SIGQUIT, "QUIT"},     {SIGILL, "ILL"},           {SIGTRAP, "TRAP"},
    {SIGABRT, "ABRT"},   {SIGBUS, "BUS"},   {SIGFPE, "FPE"},       {SIGUSR1, "USR1"},         {SIGSEGV, "SEGV"},
    {SIGUSR2, "USR2"},   {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},     {SIGTERM, "TERM"},         {SIGSTKFLT, "STKFLT"},
    {SIGXCPU, "XCPU"},   {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},         {SIGIO, "IO"},
    {SIGPWR, "PWR"},     {SIGSYS, "SYS"},   {SIGRTMIN, "RTMIN"},   {SIGRTMIN + 1, "RTMIN+1"}, {SIGRTMAX - 1, "RTMAX-1"},
    {SIGRTMAX, "RTMAX"},
};

// Signals whose default action dumps core must not leave a core file in the
// run's directory.
void noCoreFiles() {
  struct rlimit none {};
  setrlimit(RLIMIT_CORE, &none);
}

// Runs the tool in `directory` in a session of its own, stdout on `outFd`,
// stderr into a pipe that is read whole; under an address-space limit of
// `addressSpaceKb` and a file-size limit of `fileSizeLimit` bytes when those
// are above 0. Returns the wait status.
struct StreamsRun {
  int status = -1;
  std::string err;
};
StreamsRun runWithStreams(const std::vector<std::string>& args, const std::string& directory, int outFd,
                          long addressSpaceKb = 0, long fileSizeLimit = 0) {
  StreamsRun result;
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return result;
  std::vector<std::string> store = {HOURBAR_BINARY};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(directory.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outFd, 1);
    dup2(errPipe[1], 2);
    if (addressSpaceKb > 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(addressSpaceKb) * 1024;
      setrlimit(RLIMIT_AS, &limit);
    }
    if (fileSizeLimit > 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      result.err.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(errPipe[0]);
  while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

TEST(Faults, LogThatIsASymlinkToNothing) {
  struct Case {
    const char* what;
    const char* target;  // of the symlink CALLERS.LOG
    std::string out;
  } cases[] = {
      {"dangling symlink", "NOWHERE.LOG", "CALLERS.LOG not found\r\n\r\n\r\n" + stopLine("0005:0035")},
      {"symlink loop", "CALLERS.LOG",
       "CALLERS.LOG cannot be read: " + std::string(std::strerror(ELOOP)) + "\r\n\r\n\r\n" + stopLine("0005:0039")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    placeOldBulletins(dir);
    ASSERT_EQ(symlink(c.target, dir.file("CALLERS.LOG").c_str()), 0);
    RunRequest request;
    request.args = {"/B", "BULLET1", "/C"};
    request.directory = dir.path;
    const auto result = runHourbar(request);
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.exitStatus, 1) << c.what;
    expectOldBulletins(dir, c.what);
    EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG"}))
        << c.what;
  }
}

// A FIFO named on hourgraph's command line waits for its writer, as cat
// does, through a stop and continue, however late the writer comes; a
// signal that ends the run ends the wait too, the old output kept.
TEST(Faults, AFifoOperandWaitsForItsWriter) {
  TempDir dir;
  const std::string fifo = dir.file("calls.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string oldJson = "{\"calls\": 108}\n";
  writeFile(dir.file("o.json"), oldJson);
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.args = {"--json=o.json", "calls.fifo"};
  request.directory = dir.path;
  request.captureStderr = true;
  const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  {
    testing_support::StartedRun run = testing_support::startHourbar(request);
    pause(300);
    kill(run.pid, SIGTSTP);
    pause(50);
    kill(run.pid, SIGCONT);
    pause(50);
    // The writer comes late; a writer's open that does not wait finds no
    // reader until the run holds the FIFO open.
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
      writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) {
        ASSERT_EQ(errno, ENXIO) << std::strerror(errno);
        pause(10);
      }
    }
    ASSERT_GE(writer, 0) << "the run never opened the FIFO";
    const std::string log =
        "ANN called at 08:40 on 01-02-89 at 1200 baud\r\n"
        "BOB called at 09:10 on 01-02-89 at 2400 baud\r\n"
        "CAT called at 22:00 on 01-03-89 at 9600 baud\r\n";
    ASSERT_EQ(write(writer, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    close(writer);
    const FinishedRun done = testing_support::finishHourbar(run, 20000);
    EXPECT_EQ(done.exitStatus, 0) << done.err;
    EXPECT_NE(readFile(dir.file("o.json")).find("\"calls\": 3,"), std::string::npos) << readFile(dir.file("o.json"));
  }
  writeFile(dir.file("o.json"), oldJson);
  {
    testing_support::StartedRun run = testing_support::startHourbar(request);
    pause(300);
    kill(run.pid, SIGINT);
    const FinishedRun done = testing_support::finishHourbar(run, 10000);
    EXPECT_FALSE(done.timedOut) << "SIGINT did not end the wait";
    EXPECT_EQ(done.signal, SIGINT);
    EXPECT_EQ(readFile(dir.file("o.json")), oldJson);
    EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"calls.fifo", "o.json"}));
  }
}

// The signal ends the run (the process dies of it, as a shell expects), and
// nothing of the run is left: no temporary file, the old bulletins as they
// were.
TEST(Faults, SignalWhileTallyingLeavesOldBulletins) {
  TempDir dir;
  const std::string log = dir.file("CALLERS.LOG");
  writeBigLog(log, 200);
  const long long size = static_cast<long long>(std::filesystem::file_size(log));
  noCoreFiles();
  for (const NamedSignal& named : kFatalSignals) {
    const int sig = named.sig;
    const std::string what = std::string("SIG") + named.name;
    placeOldBulletins(dir);
    auto run = startBulletinRun(dir);
    // Stopped in the middle of the tally, the signal sent, let go on: the
    // signal lands inside the tally however fast it is.
    EXPECT_GT(waitUntilReading(run.pid), 0) << what << ": the run was not seen reading the log";
    ASSERT_TRUE(stopProcess(run.pid)) << what << ": the run ended before it was stopped";
    EXPECT_LT(testing_support::bytesReadBy(run.pid), size) << what << ": the tally had ended";
    kill(run.pid, sig);
    kill(run.pid, SIGCONT);
    const FinishedRun result = testing_support::finishHourbar(run);
    EXPECT_FALSE(result.timedOut) << what;
    EXPECT_EQ(result.signal, sig) << what << ", exit status " << result.exitStatus;
    expectOldBulletins(dir, what);
    EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG"})) << what;
  }
}

// Signals of every kind that ends a run, at random moments of runs on a
// small log (the commit is part of every run): each run dies of its signal
// or succeeds, the pair is both old or both new, and no temporary file or
// commit record is left.
TEST(Faults, SignalsAtRandomMomentsNeverMixThePair) {
  TempDir dir;
  writeBigLog(dir.file("CALLERS.LOG"), 1);
  noCoreFiles();
  std::mt19937 random(1989);
  int died = 0;
  for (int round = 0; round < 40; ++round) {
    const NamedSignal& named = kFatalSignals[static_cast<std::size_t>(round) % kFatalSignals.size()];
    if (named.sig == SIGSEGV || named.sig == SIGBUS || named.sig == SIGILL || named.sig == SIGFPE) continue;
    placeOldBulletins(dir);
    auto run = startBulletinRun(dir);
    usleep(static_cast<useconds_t>(random() % 20000));
    kill(run.pid, named.sig);
    const FinishedRun result = testing_support::finishHourbar(run);
    const std::string what = "SIG" + named.name + ", round " + std::to_string(round);
    EXPECT_FALSE(result.timedOut) << what;
    EXPECT_TRUE(result.signal == named.sig || result.exitStatus == 0)
        << what << ": signal " << result.signal << ", exit status " << result.exitStatus;
    if (result.signal == named.sig) ++died;
    const std::string plain = readFile(dir.file("BULLET1.BBS"));
    const std::string colour = readFile(dir.file("BULLET1.CLR"));
    const bool old = plain == kOldPlain && colour == kOldColour;
    const std::size_t at = plain.find("Representing ");
    const bool fresh = at != std::string::npos && colour.find(plain.substr(at, 20)) != std::string::npos;
    EXPECT_TRUE(old || fresh) << what << ": the pair is mixed";
    EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG"})) << what;
  }
  EXPECT_GT(died, 0);
}

// A run killed outright (SIGKILL) in the middle of its commit, after the
// .BBS was replaced and before the .CLR: the next run finishes that commit
// before it does anything else, then makes its own; nothing is left over.
void killAfterFirstFile(int replaced) {
  if (replaced == 1) raise(SIGKILL);
}

TEST(Faults, TheNextRunFinishesACommitCutShortBySigkill) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kSmallLog);
  placeOldBulletins(dir);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    base::ReplaceFile plain, colour;
    base::createReplaceFile(plain, dir.file("BULLET1.BBS"));
    base::createReplaceFile(colour, dir.file("BULLET1.CLR"));
    base::appendBytes(plain, "killed\r\n");
    base::appendBytes(colour, "killed\r\n");
    base::finishReplaceFile(plain);
    base::finishReplaceFile(colour);
    base::commitStepHook = killAfterFirstFile;
    base::ReplaceFile* const pair[] = {&plain, &colour};
    base::commitFiles(pair);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(readFile(dir.file("BULLET1.BBS")), "killed\r\n");
  EXPECT_EQ(readFile(dir.file("BULLET1.CLR")), kOldColour) << "the pair is mixed until the next run";
  EXPECT_TRUE(testing_support::fileExists(dir.file(base::kCommitRecordName)));
  // A run that fails before its commit still finishes the one cut short.
  writeFile(dir.file("EMPTY.LOG"), "");
  RunRequest failing;
  failing.args = {"/B", "OTHER", "/C"};
  failing.directory = dir.path;
  ASSERT_EQ(rename(dir.file("CALLERS.LOG").c_str(), dir.file("SAVED.LOG").c_str()), 0);
  ASSERT_EQ(rename(dir.file("EMPTY.LOG").c_str(), dir.file("CALLERS.LOG").c_str()), 0);
  const auto failed = runHourbar(failing);
  ASSERT_EQ(rename(dir.file("SAVED.LOG").c_str(), dir.file("CALLERS.LOG").c_str()), 0);
  EXPECT_EQ(failed.exitStatus, 1) << failed.out;
  EXPECT_EQ(readFile(dir.file("BULLET1.CLR")), "killed\r\n") << failed.out;
  EXPECT_FALSE(testing_support::fileExists(dir.file(base::kCommitRecordName)));

  RunRequest request;
  request.args = {"/B", "BULLET1", "/C"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_NE(readFile(dir.file("BULLET1.BBS")).find("Representing 2 Calls"), std::string::npos);
  EXPECT_NE(readFile(dir.file("BULLET1.CLR")).find("Representing 2 Calls"), std::string::npos);
  EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG"}));
}

// A log cut short or grown while it is read (a board writing to it, an
// operator rotating it), by either program: the run stopped while it reads,
// the log changed, the run let go on. A log cut short fails the run with a
// report that names it and writes no bulletin; one that grew is counted.
TEST(Faults, LogChangedWhileRead) {
  enum class Change { truncateToNothing, truncateMidLine, append };
  struct Case {
    const char* what;
    Change change;
  } cases[] = {
      {"truncated to nothing", Change::truncateToNothing},
      {"truncated in the middle of a record", Change::truncateMidLine},
      {"appended to", Change::append},
  };
  for (const bool hourgraph : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(hourgraph ? "hourgraph, " : "hourbar, ") + c.what;
      TempDir dir;
      const std::string log = dir.file("CALLERS.LOG");
      writeBigLog(log, 32);
      const long long size = static_cast<long long>(std::filesystem::file_size(log));
      RunRequest request;
      request.args = {"/B", "BULLET1", "/C"};
      if (hourgraph) {
        request.program = testing_support::kHourgraph;
        request.args = {"--text=BULLET1.BBS", "--ansi=BULLET1.CLR", "CALLERS.LOG"};
      }
      request.directory = dir.path;
      request.captureStderr = true;
      // hourgraph on every CPU can read a 32 MB log before it is stopped;
      // hourbar is caught on every CPU, and on one it would echo more progress
      // than the pipe holds before the test reads it.
      request.oneCpu = hourgraph;
      auto run = testing_support::startHourbar(request);
      // Stopped while it reads, changed, let go on.
      EXPECT_GT(waitUntilReading(run.pid), 0) << what << ": the run was not seen reading the log";
      ASSERT_TRUE(stopProcess(run.pid)) << what << ": the run ended before it was stopped";
      EXPECT_LT(testing_support::bytesReadBy(run.pid), size) << what << ": the whole log was read before the change";
      switch (c.change) {
        case Change::truncateToNothing: EXPECT_EQ(truncate(log.c_str(), 0), 0) << what; break;
        case Change::truncateMidLine: EXPECT_EQ(truncate(log.c_str(), 1000), 0) << what; break;
        case Change::append: {
          const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
          const std::string more(1 << 20, '\0');
          for (int k = 0; k < 4; ++k) {
            [[maybe_unused]] ssize_t n = write(fd, kSmallLog.data(), kSmallLog.size());
            n = write(fd, more.data(), more.size());
          }
          close(fd);
          break;
        }
      }
      ASSERT_EQ(kill(run.pid, SIGCONT), 0);
      const FinishedRun result = testing_support::finishHourbar(run);
      EXPECT_FALSE(result.timedOut) << what;
      EXPECT_EQ(result.signal, 0) << what;
      const std::vector<std::string> names = listDirectory(dir.path);
      if (c.change == Change::append) {
        EXPECT_EQ(result.exitStatus, 0) << what << ": " << result.err;
        EXPECT_EQ(names, (std::vector<std::string>{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG"})) << what;
        const std::string plain = readFile(dir.file("BULLET1.BBS"));
        EXPECT_TRUE(plain.starts_with("\r\n")) << what;
        EXPECT_NE(plain.find(" - Representing "), std::string::npos) << what;
        continue;
      }
      EXPECT_EQ(result.exitStatus, 1) << what;
      EXPECT_EQ(names, std::vector<std::string>{"CALLERS.LOG"}) << what;
      if (hourgraph) {
        EXPECT_EQ(result.err, "hourgraph: CALLERS.LOG: changed while it was read\n") << what;
      } else {
        EXPECT_EQ(result.err, "CALLERS.LOG changed while it was read\n") << what;
        // The report line, then the stop notice: the tally's step, an I/O error.
        const std::size_t report = result.out.rfind("CALLERS.LOG changed while it was read");
        ASSERT_NE(report, std::string::npos) << what;
        EXPECT_NE(result.out.find(stopLine("0007:0039"), report), std::string::npos)
            << what << ": " << result.out.substr(report);
      }
    }
  }
}

// Fills a pipe so that the next write to it blocks, and leaves it blocking.
void fillPipe(int writeEnd) {
  const int flags = fcntl(writeEnd, F_GETFL);
  fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, 'x');
  while (write(writeEnd, chunk.data(), chunk.size()) > 0) {
  }
  while (write(writeEnd, "x", 1) > 0) {
  }
  fcntl(writeEnd, F_SETFL, flags);
}

// Standard output a pipe that is full and that nobody reads (a stuck
// logger): the run must not hang on its progress echo or its stop notice.
// Standard output a pipe nobody will ever read (reader gone): EPIPE, no
// SIGPIPE death.
TEST(Faults, StandardOutputThatIsStuckOrBroken) {
  struct Case {
    const char* what;
    bool readerGone;
    bool withLog;
    int exitStatus;
  } cases[] = {
      {"full pipe, graph", false, true, 0},
      {"full pipe, stop notice", false, false, 1},
      {"broken pipe, graph", true, true, 0},
      {"broken pipe, stop notice", true, false, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.withLog) writeFile(dir.file("CALLERS.LOG"), kSmallLog);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    if (c.readerGone) {
      close(fds[0]);
      fds[0] = -1;
    } else {
      fillPipe(fds[1]);
    }
    RunRequest request;
    request.args = {"/B", "BULLET1"};
    request.directory = dir.path;
    auto run = testing_support::startHourbar(request, fds[1]);
    close(fds[1]);
    // Generous: the console gives up on a stalled stdout after about 2 s.
    const FinishedRun result = testing_support::finishHourbar(run, 20000);
    if (fds[0] >= 0) close(fds[0]);
    EXPECT_FALSE(result.timedOut) << c.what << ": still running after 20 s";
    EXPECT_EQ(result.signal, 0) << c.what;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what;
    if (c.withLog) {
      EXPECT_TRUE(readFile(dir.file("BULLET1.BBS")).starts_with("\r\n")) << c.what;
    }
  }
}

// The one report line reaches standard error whatever became of stdout: a
// full disk, a reader gone, a reader that stalls, /dev/null as in the
// README's cron line. A run that succeeds says nothing there.
TEST(Faults, ReportLineOnStandardErrorWhateverStdoutDoes) {
  struct Case {
    const char* what;
    const char* out;  // a device to open, "file" for a file, or "" for a pipe
    bool readerGone;
    bool withLog;
    std::string err;
  } cases[] = {
      {"stdout /dev/full", "/dev/full", false, false, "CALLERS.LOG not found\n"},
      {"stdout /dev/null", "/dev/null", false, false, "CALLERS.LOG not found\n"},
      {"stdout a file past the size limit", "file", false, false, "CALLERS.LOG not found\n"},
      {"stdout a closed pipe", "", true, false, "CALLERS.LOG not found\n"},
      {"stdout a stalled pipe", "", false, false, "CALLERS.LOG not found\n"},
      {"a graph written", "/dev/full", false, true, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.withLog) writeFile(dir.file("CALLERS.LOG"), kSmallLog);
    int out = -1;
    int reader = -1;
    TempDir side;
    const bool toFile = std::string(c.out) == "file";
    if (toFile) {
      out = open(side.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    } else if (c.out[0] != '\0') {
      out = open(c.out, O_WRONLY | O_CLOEXEC);
    } else {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      out = fds[1];
      reader = fds[0];
      if (c.readerGone) {
        close(reader);
        reader = -1;
      } else {
        fillPipe(out);
      }
    }
    ASSERT_GE(out, 0) << c.what;
    const StreamsRun run = runWithStreams({"/B", "BULLET1"}, dir.path, out, 0, toFile ? 16 : 0);
    close(out);
    if (reader >= 0) close(reader);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.what << ": status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), c.withLog ? 0 : 1) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

// Out of memory at any point, however early: the report line and exit 1,
// never an abort. Limits from too small to start at all to enough to run.
TEST(Faults, OutOfMemoryIsReportedNeverAborts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#else
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kSmallLog);
  noCoreFiles();
  int reported = 0, succeeded = 0;
  for (long kb = 5000; kb <= 9000; kb += 50) {
    const int out = openNull();
    const StreamsRun run = runWithStreams({"/B", "BULLET1", "/C"}, dir.path, out, kb);
    close(out);
    ASSERT_TRUE(WIFEXITED(run.status)) << kb << " KB: killed by signal " << WTERMSIG(run.status)
                                       << ", stderr: " << run.err;
    const int status = WEXITSTATUS(run.status);
    if (status == 127) continue;  // the loader itself found no room
    if (status == 1) {
      EXPECT_EQ(run.err, "Out of memory\n") << kb << " KB";
      ++reported;
    } else {
      EXPECT_EQ(status, 0) << kb << " KB: " << run.err;
      ++succeeded;
    }
  }
  EXPECT_GT(reported, 0);
  EXPECT_GT(succeeded, 0);
  EXPECT_EQ(listDirectory(dir.path).size(), 3u);
#endif
}

// --- On a real terminal (tmux) -------------------------------------------

// A signal while the stop notice waits for its key (Ctrl-C there is tested
// with the terminal tests) or in the middle of the tally, drawn on the
// terminal: the tool dies of the signal, the terminal is given back as it
// was, the old bulletins stay.
TEST(Faults, SignalOnATerminal) {
  if (!testing_support::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed: the real-terminal tests need it";
  struct Case {
    std::string what;
    int sig;
    bool duringTally;  // else during the stop notice's key wait
  };
  std::vector<Case> cases;
  // Every fatal signal in the key wait (echo and canonical mode off), a few
  // in the tally (echo off, a frame perhaps cut short).
  for (const NamedSignal& named : kFatalSignals)
    cases.push_back({std::string("SIG") + named.name + " in the key wait", named.sig, false});
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGUSR2, SIGPROF})
    cases.push_back({std::string("signal ") + std::to_string(sig) + " in the tally", sig, true});
  noCoreFiles();
  TempDir logs;
  const std::string bigLog = logs.file("CALLERS.LOG");
  writeBigLog(bigLog, 200);
  const long long size = static_cast<long long>(std::filesystem::file_size(bigLog));
  for (const Case& c : cases) {
    TempDir dir;
    TempDir side;
    placeOldBulletins(dir);
    if (c.duringTally) {
      ASSERT_EQ(link(bigLog.c_str(), dir.file("CALLERS.LOG").c_str()), 0);
    }
    const std::string pidFile = side.file("pid");
    testing_support::TerminalSession session;
    testing_support::startSession(session, dir.path, testing_support::commandWithPid("/B BULLET1 /C /P", pidFile));
    ASSERT_EQ(session.error, "") << c.what;
    const int pid = testing_support::readPid(pidFile);
    ASSERT_GT(pid, 0) << c.what;
    if (c.duringTally) {
      EXPECT_GT(waitUntilReading(pid), 0) << c.what << ": the run was not seen reading the log";
      ASSERT_TRUE(stopProcess(pid)) << c.what << ": the run ended before it was stopped";
      EXPECT_LT(testing_support::bytesReadBy(pid), size) << c.what << ": the tally had ended";
      ASSERT_EQ(kill(pid, c.sig), 0) << c.what;
      ASSERT_EQ(kill(pid, SIGCONT), 0) << c.what;
    } else {
      ASSERT_TRUE(testing_support::waitForText(session, "Hit any key to return to system")) << c.what;
      ASSERT_TRUE(testing_support::waitForKeyInput(session)) << c.what;
      ASSERT_EQ(kill(pid, c.sig), 0) << c.what;
    }
    EXPECT_EQ(testing_support::waitForExit(session), 128 + c.sig) << c.what;
    testing_support::expectTerminalGivenBack(session, c.what);
    expectOldBulletins(dir, c.what);
    std::vector<std::string> names = {"BULLET1.BBS", "BULLET1.CLR"};
    if (c.duringTally) names.push_back("CALLERS.LOG");
    EXPECT_EQ(listDirectory(dir.path), names) << c.what;
  }
}

}  // namespace
