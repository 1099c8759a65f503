#include "base/replace_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/signal_cleanup.h"
#include "tests/process.h"

namespace base {
namespace {

using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

using Names = std::vector<std::string>;

std::string failureOf(void (*action)(ReplaceFile&, const std::string&), ReplaceFile& file,
                      const std::string& name) {
  try {
    action(file, name);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind, FailureKind::ioError);
    return failure.what();
  }
  return "";
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, NewFileAppearsOnlyAtCommit) {
  TempDir dir;
  const std::string name = dir.file("B.BBS");
  std::string content(200000, 'x');  // more than one buffer's worth
  content += "end\r\n";
  {
    ReplaceFile file;
    createReplaceFile(file, name);
    appendBytes(file, content);
    // Written so far under a hidden name beside where it will stand.
    const Names names = listDirectory(dir.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".hourbar.", 0), 0u) << names[0];
    EXPECT_EQ(names[0].size(), kTempNameLength) << names[0];
    finishReplaceFile(file);
    EXPECT_FALSE(testing_support::fileExists(name));
    commitReplaceFile(file);
  }
  EXPECT_EQ(readFile(name), content);
  EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"});
}

TEST(ReplaceFile, OldFileStaysUntilCommitAndWithoutIt) {
  for (int stage = 0; stage < 3; ++stage) {
    TempDir dir;
    const std::string name = dir.file("B.BBS");
    writeFile(name, "old bulletin\r\n");
    {
      ReplaceFile file;
      createReplaceFile(file, name);
      if (stage >= 1) appendBytes(file, "new");
      if (stage >= 2) finishReplaceFile(file);
      EXPECT_EQ(readFile(name), "old bulletin\r\n") << "stage " << stage;
    }
    EXPECT_EQ(readFile(name), "old bulletin\r\n") << "stage " << stage;
    EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"}) << "stage " << stage;
  }
}

TEST(ReplaceFile, KeepsPermissionBitsOrTakesTheUmask) {
  for (mode_t mode : {0600, 0640, 0604, 0444, 0755}) {
    TempDir dir;
    const std::string name = dir.file("B.BBS");
    writeFile(name, "old");
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
    {
      ReplaceFile file;
      createReplaceFile(file, name);
      appendBytes(file, "new");
      finishReplaceFile(file);
      commitReplaceFile(file);
    }
    EXPECT_EQ(readFile(name), "new") << "mode " << std::oct << mode;
    EXPECT_EQ(modeOf(name), mode) << "mode " << std::oct << mode;
  }
  for (mode_t mask : {022, 077, 002}) {
    TempDir dir;
    const std::string name = dir.file("B.BBS");
    const mode_t previous = umask(mask);
    {
      ReplaceFile file;
      createReplaceFile(file, name);
      finishReplaceFile(file);
      commitReplaceFile(file);
    }
    umask(previous);
    EXPECT_EQ(modeOf(name), 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

TEST(ReplaceFile, SymbolicLinksStayAndTheirTargetIsReplaced) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("links").c_str(), 0755), 0);
  writeFile(dir.file("real/board.bbs"), "old");
  // links/B.BBS -> hop (relative to links/) -> ../real/board.bbs
  ASSERT_EQ(symlink("hop", dir.file("links/B.BBS").c_str()), 0);
  ASSERT_EQ(symlink("../real/board.bbs", dir.file("links/hop").c_str()), 0);
  {
    ReplaceFile file;
    createReplaceFile(file, dir.file("links/B.BBS"));
    EXPECT_EQ(file.target, dir.file("links/../real/board.bbs"));
    // The temporary file stands in the target's directory.
    EXPECT_EQ(listDirectory(dir.file("real")).size(), 2u);
    appendBytes(file, "new");
    finishReplaceFile(file);
    commitReplaceFile(file);
  }
  EXPECT_EQ(readFile(dir.file("real/board.bbs")), "new");
  EXPECT_EQ(listDirectory(dir.file("real")), Names{"board.bbs"});
  EXPECT_EQ(listDirectory(dir.file("links")), (Names{"B.BBS", "hop"}));
  char link[256] = {};
  ASSERT_GT(readlink(dir.file("links/B.BBS").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "hop");

  // A dangling link gets its target created.
  ASSERT_EQ(symlink(dir.file("real/fresh.bbs").c_str(), dir.file("C.CLR").c_str()), 0);
  {
    ReplaceFile file;
    createReplaceFile(file, dir.file("C.CLR"));
    appendBytes(file, "fresh");
    finishReplaceFile(file);
    commitReplaceFile(file);
  }
  EXPECT_EQ(readFile(dir.file("real/fresh.bbs")), "fresh");
}

TEST(ReplaceFile, NamesThatCannotBeCreated) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("A.BBS").c_str(), 0755), 0);
  ASSERT_EQ(symlink("gone/X.BBS", dir.file("L.BBS").c_str()), 0);
  ASSERT_EQ(symlink("LOOP.BBS", dir.file("LOOP.BBS").c_str()), 0);
  writeFile(dir.file("F"), "a file");
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {dir.file("A.BBS"), "Cannot create " + dir.file("A.BBS") + ": Is a directory"},
      {dir.file("nodir/B.BBS"),
       "Cannot create " + dir.file("nodir/B.BBS") + ": No such file or directory"},
      {dir.file("L.BBS"), "Cannot create " + dir.file("L.BBS") + ": No such file or directory"},
      {dir.file("LOOP.BBS"),
       "Cannot create " + dir.file("LOOP.BBS") + ": Too many levels of symbolic links"},
      {dir.file("F/B.BBS"), "Cannot create " + dir.file("F/B.BBS") + ": Not a directory"},
  };
  for (const auto& c : cases) {
    ReplaceFile file;
    EXPECT_EQ(failureOf(createReplaceFile, file, c.name), c.message) << "name: " << c.name;
  }
  EXPECT_EQ(listDirectory(dir.path), (Names{"A.BBS", "F", "L.BBS", "LOOP.BBS"}));
}

TEST(ReplaceFile, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string name = dir.file("B.BBS");
  writeFile(name, "old");
  {
    ReplaceFile file;
    createReplaceFile(file, name);
    appendBytes(file, "new");
    finishReplaceFile(file);
    // The name turns into a directory with something in it under our feet.
    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    writeFile(dir.file("B.BBS/inside"), "x");
    try {
      commitReplaceFile(file);
      FAIL() << "rename onto a directory succeeded";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()).rfind("Cannot write " + name + ": ", 0), 0u)
          << failure.what();
    }
  }
  EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"});
}

// A signal that ends the process while a temporary file exists takes the
// file with it.
TEST(ReplaceFile, SignalRemovesTemporaryFiles) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                  SIGPROF, SIGABRT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS}) {
    TempDir dir;
    writeFile(dir.file("B.BBS"), "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      installSignalCleanup();
      ReplaceFile first;
      ReplaceFile second;
      createReplaceFile(first, dir.file("B.BBS"));
      createReplaceFile(second, dir.file("B.CLR"));
      appendBytes(first, "new");
      finishReplaceFile(first);
      if (listDirectory(dir.path).size() != 3) _exit(3);
      raise(sig);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"}) << "signal " << sig;
    EXPECT_EQ(readFile(dir.file("B.BBS")), "old") << "signal " << sig;
  }
}

// Writes `content` to `name` as one committed file.
void replaceWith(const std::string& name, const std::string& content) {
  ReplaceFile file;
  createReplaceFile(file, name);
  appendBytes(file, content);
  finishReplaceFile(file);
  commitReplaceFile(file);
}

// The pair B.BBS and B.CLR written with `content` and committed together.
void commitPair(const TempDir& dir, const std::string& content) {
  ReplaceFile plain, colour;
  createReplaceFile(plain, dir.file("B.BBS"));
  createReplaceFile(colour, dir.file("B.CLR"));
  appendBytes(plain, content);
  appendBytes(colour, content);
  finishReplaceFile(plain);
  finishReplaceFile(colour);
  ReplaceFile* const pair[] = {&plain, &colour};
  commitFiles(pair);
}

TEST(ReplaceFile, EveryLegalNameWorks) {
  TempDir dir;
  const std::string name = std::string(251, 'N') + ".BBS";  // 255, the longest name
  replaceWith(dir.file(name), "new");
  EXPECT_EQ(readFile(dir.file(name)), "new");
  EXPECT_EQ(listDirectory(dir.path), Names{name});
}

// The temporary file is never open to others: made 0600, given its final
// mode only before the first byte. Another user watching the directory
// (inotify) tries to open each new file for writing as soon as it appears.
TEST(ReplaceFile, TemporaryFileIsNeverWritableByOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to watch as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  const pid_t watcher = fork();
  ASSERT_GE(pid_t{watcher}, 0);
  if (watcher == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int watch = inotify_init();
    if (watch < 0 || inotify_add_watch(watch, dir.path.c_str(), IN_CREATE) < 0) _exit(2);
    if (write(1, "", 0) < 0) _exit(2);
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = read(watch, events, sizeof events);
      if (n <= 0) _exit(0);
      for (char* p = events; p < events + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len > 0) {
          const int fd = open((dir.path + "/" + event->name).c_str(), O_WRONLY);
          if (fd >= 0) _exit(1);  // got in
        }
        p += sizeof(inotify_event) + event->len;
      }
    }
  }
  usleep(100000);
  // The bulletin is 0644: the new one must never be writable by others, even
  // with a umask of 0.
  writeFile(dir.file("B.BBS"), "old");
  ASSERT_EQ(chmod(dir.file("B.BBS").c_str(), 0644), 0);
  const mode_t previous = umask(0);
  for (int i = 0; i < 300; ++i) replaceWith(dir.file("B.BBS"), "new");
  umask(previous);
  usleep(100000);
  int status = 0;
  EXPECT_EQ(waitpid(watcher, &status, WNOHANG), 0)
      << "the watcher opened a temporary file (exit 1) or could not watch (exit 2): status " << status;
  kill(watcher, SIGKILL);
  waitpid(watcher, &status, 0);
  EXPECT_EQ(modeOf(dir.file("B.BBS")), 0644u);
}

// Links planted by another user in a shared (sticky, world-writable)
// directory, and names that are not regular files: refused with a reason,
// nothing touched. The sysop's own links and links in a directory of one
// owner are followed.
TEST(ReplaceFile, LinksAndTargetsInASharedDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  const std::string shared = dir.file("shared");
  const std::string owned = dir.file("owned");  // a directory of the other user, not sticky
  const std::string sharedOfOther = dir.file("other-sticky");  // sticky, owned by the other user
  for (const std::string& d : {shared, owned, sharedOfOther}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(sharedOfOther.c_str(), 01777), 0);
  ASSERT_EQ(chown(owned.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(sharedOfOther.c_str(), 65534, 65534), 0);
  const std::string secret = dir.file("secret");
  writeFile(secret, "root only");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string device = dir.file("device");
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  // The other user's links.
  const pid_t planter = fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int bad = 0;
    bad |= symlink(secret.c_str(), (shared + "/THEIRS.BBS").c_str());
    bad |= symlink(secret.c_str(), (owned + "/THEIRS.BBS").c_str());
    bad |= symlink((dir.path + "/kept.bbs").c_str(), (sharedOfOther + "/THEIRS.BBS").c_str());
    _exit(bad ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(planter, &status, 0), planter);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "could not plant links as uid 65534, status " << status;
  ASSERT_EQ(symlink((dir.path + "/mine.bbs").c_str(), (shared + "/MINE.BBS").c_str()), 0);
  ASSERT_EQ(symlink(fifo.c_str(), (shared + "/FIFO.CLR").c_str()), 0);
  if (haveDevice) {
    ASSERT_EQ(symlink(device.c_str(), (shared + "/DEV.CLR").c_str()), 0);
  }

  struct Case {
    std::string name;
    std::string message;           // "" when the name is replaced
    std::string replaced;          // the file that then holds "new"
  } cases[] = {
      {shared + "/THEIRS.BBS",
       "Cannot create " + shared + "/THEIRS.BBS: symbolic link " + shared +
           "/THEIRS.BBS in a directory others can write belongs to another user", ""},
      {shared + "/MINE.BBS", "", dir.path + "/mine.bbs"},
      {owned + "/THEIRS.BBS", "", secret},  // not a shared directory: the kernel follows it too
      {sharedOfOther + "/THEIRS.BBS", "", dir.path + "/kept.bbs"},  // the directory owner's link
      {shared + "/FIFO.CLR", "Cannot create " + shared + "/FIFO.CLR: Is a FIFO, not a regular file", ""},
      {fifo, "Cannot create " + fifo + ": Is a FIFO, not a regular file", ""},
      {haveDevice ? shared + "/DEV.CLR" : "", "Cannot create " + shared + "/DEV.CLR: Is a device, not a regular file", ""},
  };
  for (const Case& c : cases) {
    if (c.name.empty()) continue;
    if (c.message.empty()) {
      replaceWith(c.name, "new");
      EXPECT_EQ(readFile(c.replaced), "new") << c.name;
      struct stat link {};
      EXPECT_EQ(lstat(c.name.c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode)) << c.name << ": the link stays";
      if (c.replaced == secret) writeFile(secret, "root only");
    } else {
      ReplaceFile file;
      EXPECT_EQ(failureOf(createReplaceFile, file, c.name), c.message);
    }
  }
  EXPECT_EQ(readFile(secret), "root only");
  EXPECT_EQ(modeOf(secret), 0600u);
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  if (haveDevice) {
    ASSERT_EQ(lstat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
  for (const std::string& d : {shared, owned, sharedOfOther})
    for (const std::string& n : listDirectory(d)) EXPECT_EQ(n.rfind(".hourbar.", 0), std::string::npos) << d << "/" << n;
}

// A target swapped after it was checked: a directory moved away and an
// attacker's one put in its path, the file turned into a link. The commit
// stays in the directory first opened, and never renames onto a link.
TEST(ReplaceFile, TargetSwappedDuringTheRun) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("board").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
  writeFile(dir.file("board/B.BBS"), "old");
  {
    ReplaceFile file;
    createReplaceFile(file, dir.file("board/B.BBS"));
    appendBytes(file, "new");
    finishReplaceFile(file);
    ASSERT_EQ(rename(dir.file("board").c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", dir.file("board").c_str()), 0);
    commitReplaceFile(file);
  }
  EXPECT_EQ(readFile(dir.file("moved/B.BBS")), "new");
  EXPECT_EQ(listDirectory(dir.file("elsewhere")), Names{});

  writeFile(dir.file("victim"), "victim");
  writeFile(dir.file("moved/C.BBS"), "old");
  {
    ReplaceFile file;
    createReplaceFile(file, dir.file("moved/C.BBS"));
    appendBytes(file, "new");
    finishReplaceFile(file);
    ASSERT_EQ(unlink(dir.file("moved/C.BBS").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("moved/C.BBS").c_str()), 0);
    try {
      commitReplaceFile(file);
      ADD_FAILURE() << "committed onto a link that came in meanwhile";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "Cannot write " + dir.file("moved/C.BBS") + ": Turned into a symbolic link while checked");
    }
  }
  EXPECT_EQ(readFile(dir.file("victim")), "victim");
  EXPECT_EQ(listDirectory(dir.file("moved")), (Names{"B.BBS", "C.BBS"}));
}

// The pair: both new or both old, whatever happens between the two
// replacements.
int failingStep = 0;
void breakSecondTarget(int replaced) {
  if (replaced != failingStep) return;
  // The .CLR turns into a directory with something in it: it cannot be replaced.
  const std::string clr = std::string(getenv("PAIR_DIR")) + "/B.CLR";
  unlink(clr.c_str());
  mkdir(clr.c_str(), 0755);
  writeFile(clr + "/inside", "x");
}

TEST(ReplaceFile, PairIsAllOrNothing) {
  for (bool clrExisted : {true, false}) {
    TempDir dir;
    writeFile(dir.file("B.BBS"), "old");
    if (clrExisted) writeFile(dir.file("B.CLR"), "old");
    setenv("PAIR_DIR", dir.path.c_str(), 1);
    failingStep = 1;
    commitStepHook = breakSecondTarget;
    try {
      commitPair(dir, "new");
      ADD_FAILURE() << "the second replacement did not fail";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "Cannot write " + dir.file("B.CLR") + ": Is a directory");
    }
    commitStepHook = nullptr;
    EXPECT_EQ(readFile(dir.file("B.BBS")), "old") << "the first file was not put back";
    EXPECT_EQ(listDirectory(dir.path), (Names{"B.BBS", "B.CLR"}));
  }
}

// A signal that arrives at any point of the commit (here: raised between
// and after the replacements) takes effect after it: both new, no
// temporary file left. Before the commit, both stay old.
void raiseTerm(int replaced) {
  if (replaced == failingStep) raise(SIGTERM);
}

TEST(ReplaceFile, SignalDuringThePairCommitLeavesBothNew) {
  for (int step : {1, 2}) {
    TempDir dir;
    writeFile(dir.file("B.BBS"), "old");
    writeFile(dir.file("B.CLR"), "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      installSignalCleanup();
      failingStep = step;
      commitStepHook = raiseTerm;
      commitPair(dir, "new");
      _exit(4);  // the held signal must end the run right after the commit
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "step " << step << " status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(readFile(dir.file("B.BBS")), "new") << "step " << step;
    EXPECT_EQ(readFile(dir.file("B.CLR")), "new") << "step " << step;
    EXPECT_EQ(listDirectory(dir.path), (Names{"B.BBS", "B.CLR"})) << "step " << step;
  }
}

// Overlapping runs committing the same pair take turns: after every round
// the pair comes from one run. A pause between the two replacements makes
// the overlap certain.
void pauseBetween(int replaced) {
  if (replaced == 1) usleep(2000);
}

TEST(ReplaceFile, OverlappingCommitsLeaveAMatchingPair) {
  TempDir dir;
  for (int round = 0; round < 40; ++round) {
    std::vector<pid_t> runs;
    for (int run = 0; run < 4; ++run) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        commitStepHook = pauseBetween;
        commitPair(dir, "run " + std::to_string(run));
        _exit(0);
      }
      runs.push_back(pid);
    }
    for (pid_t pid : runs) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    ASSERT_EQ(readFile(dir.file("B.BBS")), readFile(dir.file("B.CLR"))) << "round " << round;
  }
  EXPECT_EQ(listDirectory(dir.path), (Names{"B.BBS", "B.CLR"}));
}

}  // namespace
}  // namespace base
