#include "base/replace_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <random>
#include <sstream>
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

std::string failureOf(void (*action)(ReplaceFile&, const std::string&), ReplaceFile& file, const std::string& name) {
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
      {dir.file("nodir/B.BBS"), "Cannot create " + dir.file("nodir/B.BBS") + ": No such file or directory"},
      {dir.file("L.BBS"), "Cannot create " + dir.file("L.BBS") + ": No such file or directory"},
      {dir.file("LOOP.BBS"), "Cannot create " + dir.file("LOOP.BBS") + ": Too many levels of symbolic links"},
      {dir.file("F/B.BBS"), "Cannot create " + dir.file("F/B.BBS") + ": Not a directory"},
      // A name can neither send terminal sequences nor start a second line.
      {dir.file("x\x1B]0;PWNED\x07\nok: /\x1B[2J.BBS"),
       "Cannot create " + dir.file("x\\e]0;PWNED\\x07\\nok: /\\e[2J.BBS") + ": No such file or directory"},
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
      EXPECT_EQ(std::string(failure.what()).rfind("Cannot write " + name + ": ", 0), 0u) << failure.what();
    }
  }
  EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"});
}

// A signal that ends the process while a temporary file exists takes the
// file with it.
TEST(ReplaceFile, SignalRemovesTemporaryFiles) {
  std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGABRT,   SIGPIPE, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                              SIGSYS,    SIGTRAP, SIGSTKFLT, SIGXFSZ, SIGIO,   SIGPWR};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  for (int sig : signals) {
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

// The pair B.BBS and B.CLR in the directory `path` written with `content`
// and committed together, waiting at most `lockTimeoutSeconds` for the lock.
void commitPairIn(const std::string& path, const std::string& content,
                  int lockTimeoutSeconds = kDefaultLockTimeoutSeconds) {
  ReplaceFile plain, colour;
  createReplaceFile(plain, path + "/B.BBS");
  createReplaceFile(colour, path + "/B.CLR");
  appendBytes(plain, content);
  appendBytes(colour, content);
  finishReplaceFile(plain);
  finishReplaceFile(colour);
  ReplaceFile* const pair[] = {&plain, &colour};
  commitFiles(pair, lockTimeoutSeconds);
}

void commitPair(const TempDir& dir, const std::string& content) { commitPairIn(dir.path, content); }

void commitPair(const std::string& dir, const std::string& content) { commitPairIn(dir, content); }

// The old file's owner (and group) and permission bits go to the new file
// only when the old one could only have been put there by us, root or the
// directory's owner; a set-id or sticky bit never does. Run as root, which
// can give any owner.
TEST(ReplaceFile, OwnerAndModeOfTheOldFileOnlyWhereTheyCanBeTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  constexpr uid_t kOther = 65534;
  const mode_t mask = umask(022);
  umask(mask);
  const mode_t fresh = 0666 & ~mask;
  struct Case {
    mode_t dirMode;
    uid_t dirOwner;
    uid_t fileOwner;
    mode_t fileMode;
    uid_t newOwner;
    mode_t newMode;
  };
  const Case cases[] = {
      {01777, 0, kOther, 06666, 0, fresh},          // planted in /tmp by another user
      {02775, 0, kOther, 0666, 0, fresh},           // planted by a group member
      {0777, 0, kOther, 0644, 0, fresh},            // planted where everyone writes
      {01777, kOther, kOther, 0664, kOther, 0664},  // the directory owner's own
      {01777, 0, 0, 0640, 0, 0640},                 // root's own
      {0755, 0, kOther, 0640, kOther, 0640},        // given away by root where no one else writes
      {0755, 0, 0, 04755, 0, 0755},                 // set-user-id
      {0755, 0, 0, 02640, 0, 0640},                 // set-group-id
      {0755, 0, 0, 01644, 0, 0644},                 // sticky
      {01777, kOther, kOther, 06775, kOther, 0775},
  };
  for (const Case& c : cases) {
    TempDir top;
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
    const std::string dir = top.file("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.dirMode), 0);
    const std::string name = dir + "/B.BBS";
    writeFile(name, "old");
    ASSERT_EQ(chown(name.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(chmod(name.c_str(), c.fileMode), 0);
    replaceWith(name, "new");
    struct stat info {};
    ASSERT_EQ(lstat(name.c_str(), &info), 0);
    std::ostringstream what;
    what << "directory " << std::oct << c.dirMode << std::dec << " of " << c.dirOwner << ", file " << std::oct
         << c.fileMode << std::dec << " of " << c.fileOwner;
    EXPECT_EQ(readFile(name), "new") << what.str();
    EXPECT_EQ(info.st_uid, c.newOwner) << what.str();
    EXPECT_EQ(info.st_gid, c.newOwner == c.fileOwner ? c.fileOwner : 0u) << what.str();
    EXPECT_EQ(info.st_mode & 07777, c.newMode) << what.str() << ": mode " << std::oct << (info.st_mode & 07777);
  }
}

// The names of the tool's own files (the lock, the temporaries) are no
// output, neither as named nor at the end of a link: a later run would
// delete one as a stale temporary, and the other is the lock.
TEST(ReplaceFile, NamesOfTheToolsOwnFilesAreRefused) {
  TempDir dir;
  writeFile(dir.file(".hourbar.Ab12Cd"), "looks like a temporary");
  ASSERT_EQ(symlink(kLockFileName, dir.file("lock-link.json").c_str()), 0);
  const std::string reason = ": names beginning with .hourbar. are this tool's own (its lock and temporary files)";
  for (const std::string& name : {std::string(kLockFileName), std::string(".hourbar.Ab12Cd"),
                                  std::string(".hourbar.new"), std::string("lock-link.json")}) {
    ReplaceFile file;
    try {
      resolveReplaceFile(file, dir.file(name));
      ADD_FAILURE() << name << " resolved";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "Cannot create " + dir.file(name) + reason);
    }
  }
  EXPECT_EQ(readFile(dir.file(".hourbar.Ab12Cd")), "looks like a temporary");
  EXPECT_FALSE(testing_support::fileExists(dir.file(kLockFileName)));
  for (const std::string name : {".hourbar", "hourbar.lock", "x.hourbar.lock", ".HOURBAR.BBS"}) {
    ReplaceFile file;
    EXPECT_NO_THROW(resolveReplaceFile(file, dir.file(name))) << name;
  }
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
  const std::string owned = dir.file("owned");                 // a directory of the other user, not sticky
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
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not plant links as uid 65534, status " << status;
  ASSERT_EQ(symlink((dir.path + "/mine.bbs").c_str(), (shared + "/MINE.BBS").c_str()), 0);
  ASSERT_EQ(symlink(fifo.c_str(), (shared + "/FIFO.CLR").c_str()), 0);
  if (haveDevice) {
    ASSERT_EQ(symlink(device.c_str(), (shared + "/DEV.CLR").c_str()), 0);
  }

  struct Case {
    std::string name;
    std::string message;   // "" when the name is replaced
    std::string replaced;  // the file that then holds "new"
  } cases[] = {
      {shared + "/THEIRS.BBS",
       "Cannot create " + shared + "/THEIRS.BBS: symbolic link " + shared +
           "/THEIRS.BBS in a directory others can write belongs to another user",
       ""},
      {shared + "/MINE.BBS", "", dir.path + "/mine.bbs"},
      {owned + "/THEIRS.BBS", "", secret},                          // not a shared directory: the kernel follows it too
      {sharedOfOther + "/THEIRS.BBS", "", dir.path + "/kept.bbs"},  // the directory owner's link
      {shared + "/FIFO.CLR", "Cannot create " + shared + "/FIFO.CLR: Is a FIFO, not a regular file", ""},
      {fifo, "Cannot create " + fifo + ": Is a FIFO, not a regular file", ""},
      {haveDevice ? shared + "/DEV.CLR" : "", "Cannot create " + shared + "/DEV.CLR: Is a device, not a regular file",
       ""},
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
    for (const std::string& n : listDirectory(d))
      EXPECT_EQ(n.rfind(".hourbar.", 0), std::string::npos) << d << "/" << n;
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
      commitPair(dir.path, "new");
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
      commitPair(dir.path, "new");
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
        commitPair(dir.path, "run " + std::to_string(run));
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

// SIGKILL in the middle of a commit (after its record, between and after
// the replacements): the next run into the directory finishes the commit
// before anything else, even one that goes no further than creating its
// own temporary file; a commit whose new file has gone meanwhile is undone
// instead. Either way the pair is one, and no temporary file or record
// stays.
void killAt(int replaced) {
  if (replaced == failingStep) raise(SIGKILL);
}

TEST(ReplaceFile, SigkillInTheMiddleOfACommitIsFinishedByTheNextRun) {
  struct Case {
    // where the commit is killed: 0 after the record, 1 and 2 after each file, 3 after the old files went
    int step;
    bool clrExisted;   // else the .CLR is a new name
    bool nextCommits;  // the next run commits a file of its own; else it only creates one
    bool newFileGone;  // the killed run's new .CLR removed before the next run
    std::string pair;  // what both then hold
  } cases[] = {
      {0, true, true, false, "killed"},  {1, true, true, false, "killed"},  {2, true, true, false, "killed"},
      {3, true, true, false, "killed"},  {1, false, true, false, "killed"}, {2, false, false, false, "killed"},
      {1, true, false, false, "killed"}, {0, true, true, true, "old"},      {1, true, true, true, "old"},
      {1, false, false, true, "old"},
  };
  for (const Case& c : cases) {
    const std::string what = "step " + std::to_string(c.step) + (c.clrExisted ? "" : ", new .CLR") +
                             (c.nextCommits ? "" : ", next run only creates") +
                             (c.newFileGone ? ", new file gone" : "");
    TempDir dir;
    writeFile(dir.file("B.BBS"), "old");
    if (c.clrExisted) writeFile(dir.file("B.CLR"), "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      installSignalCleanup();
      failingStep = c.step;
      commitStepHook = killAt;
      commitPair(dir, "killed");
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << ": status " << status;
    ASSERT_TRUE(testing_support::fileExists(dir.file(kCommitRecordName))) << what << ": no commit record";
    if (c.step == 1) {
      EXPECT_EQ(readFile(dir.file("B.BBS")), "killed") << what << ": the pair is mixed until the next run";
    }
    if (c.newFileGone) {
      for (const std::string& name : listDirectory(dir.path)) {
        if (isTemporaryName(name) && readFile(dir.file(name)) == "killed") {
          ASSERT_EQ(unlink(dir.file(name).c_str()), 0);
        }
      }
    }
    if (c.nextCommits) {
      replaceWith(dir.file("C.TXT"), "next");
    } else {
      ReplaceFile next;
      createReplaceFile(next, dir.file("C.TXT"));
    }
    const std::string clr = c.clrExisted || c.pair == "killed" ? c.pair : "";
    EXPECT_EQ(readFile(dir.file("B.BBS")), c.pair) << what;
    EXPECT_EQ(readFile(dir.file("B.CLR")), clr) << what;
    Names expected = {"B.BBS"};
    if (!clr.empty()) expected.push_back("B.CLR");
    if (c.nextCommits) expected.push_back("C.TXT");
    EXPECT_EQ(listDirectory(dir.path), expected) << what;
  }
}

// A commit over two directories killed after its first file: each
// directory has its record, and the next run into each finishes its part
// there (the other directory's part waits for a run of its own).
TEST(ReplaceFile, SigkillInACommitOverTwoDirectoriesIsFinishedInEach) {
  TempDir one, two;
  writeFile(one.file("A.TXT"), "old");
  writeFile(two.file("B.TXT"), "old");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ReplaceFile a, b;
    createReplaceFile(a, one.file("A.TXT"));
    createReplaceFile(b, two.file("B.TXT"));
    appendBytes(a, "killed");
    appendBytes(b, "killed");
    finishReplaceFile(a);
    finishReplaceFile(b);
    failingStep = 1;
    commitStepHook = killAt;
    ReplaceFile* const both[] = {&a, &b};
    commitFiles(both);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_TRUE(testing_support::fileExists(one.file(kCommitRecordName)));
  EXPECT_TRUE(testing_support::fileExists(two.file(kCommitRecordName)));
  replaceWith(two.file("C.TXT"), "next");
  EXPECT_EQ(readFile(two.file("B.TXT")), "killed");
  EXPECT_EQ(listDirectory(two.path), (Names{"B.TXT", "C.TXT"}));
  replaceWith(one.file("C.TXT"), "next");
  EXPECT_EQ(readFile(one.file("A.TXT")), "killed");
  EXPECT_EQ(listDirectory(one.path), (Names{"A.TXT", "C.TXT"}));
}

// Signals of every kind that ends a run, sent at random moments while a
// commit is under way (slowed at each step so that they land inside it):
// the pair is both old or both new every time, and no temporary file or
// record stays (after SIGKILL, once the next run has been).
void slowStep(int) { usleep(300); }

TEST(ReplaceFile, SignalsAtRandomPointsOfTheCommitNeverMixThePair) {
  const std::vector<int> signals = {SIGTERM, SIGINT,  SIGHUP,   SIGPWR,       SIGIO,    SIGSTKFLT,
                                    SIGUSR1, SIGXFSZ, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX, SIGKILL};
  std::mt19937 random(2026);
  int mixedOrLeft = 0;
  for (int round = 0; round < 48; ++round) {
    const int sig = signals[static_cast<std::size_t>(round) % signals.size()];
    TempDir dir;
    writeFile(dir.file("B.BBS"), "old");
    writeFile(dir.file("B.CLR"), "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      installSignalCleanup();
      commitStepHook = slowStep;
      commitPair(dir, "new");
      _exit(0);
    }
    usleep(static_cast<useconds_t>(random() % 3000));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "signal " << sig << ": status " << status;
    if (sig == SIGKILL) {
      replaceWith(dir.file("C.TXT"), "next");
      ASSERT_EQ(unlink(dir.file("C.TXT").c_str()), 0);
    }
    const std::string plain = readFile(dir.file("B.BBS"));
    const std::string colour = readFile(dir.file("B.CLR"));
    EXPECT_TRUE(plain == colour && (plain == "old" || plain == "new"))
        << "signal " << sig << ", round " << round << ": " << plain << " and " << colour;
    EXPECT_EQ(listDirectory(dir.path), (Names{"B.BBS", "B.CLR"})) << "signal " << sig << ", round " << round;
    if (plain != colour || listDirectory(dir.path).size() != 2) ++mixedOrLeft;
  }
  EXPECT_EQ(mixedOrLeft, 0);
}

template <typename Action>
bool asOtherUser(Action action) {
  return testing_support::asUser(65534, action);
}

// Links along the whole path, in directories others can write: group- or
// world-writable, sticky or not. Another user's link is refused wherever it
// stands in the path; the sysop's own links, root's and the directory
// owner's are followed.
TEST(ReplaceFile, LinksAlongThePathInDirectoriesOthersCanWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  struct Directory {
    std::string name;
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  const Directory directories[] = {
      {"sticky", 01777, 0, 0},         // like /tmp
      {"board", 02775, 0, 65534},      // a board's directory its group can write
      {"open", 0777, 0, 0},            // writable by all, not sticky
      {"theirs", 0775, 65534, 65534},  // the other user's own, group-writable
  };
  for (const Directory& d : directories) {
    const std::string path = dir.file(d.name);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chown(path.c_str(), d.owner, d.group), 0);
    ASSERT_EQ(chmod(path.c_str(), d.mode), 0);
  }
  const std::string victim = dir.file("victim");  // root's directory
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  writeFile(victim + "/secret", "root only");
  ASSERT_EQ(chmod((victim + "/secret").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0755), 0);
  ASSERT_TRUE(asOtherUser([&] {
    return symlink(victim.c_str(), dir.file("sticky/www").c_str()) == 0 &&
           symlink((victim + "/secret").c_str(), dir.file("board/BULLET1.BBS").c_str()) == 0 &&
           symlink(victim.c_str(), dir.file("open/www").c_str()) == 0 &&
           symlink("../mine", dir.file("theirs/www").c_str()) == 0;
  })) << "could not plant links as uid 65534";
  // The sysop's links in the same directories, one to a directory, one to a file.
  ASSERT_EQ(symlink(dir.file("mine").c_str(), dir.file("sticky/own").c_str()), 0);
  ASSERT_EQ(symlink("../mine/own.bbs", dir.file("board/OWN.BBS").c_str()), 0);

  const std::string refused = " in a directory others can write belongs to another user";
  struct Case {
    std::string name;
    std::string message;   // "" when it is replaced
    std::string replaced;  // then the file that holds "new"
  } cases[] = {
      {dir.file("sticky/www/calls.json"),
       "Cannot create " + dir.file("sticky/www/calls.json") + ": symbolic link " + dir.file("sticky/www") + refused,
       ""},
      {dir.file("board/BULLET1.BBS"),
       "Cannot create " + dir.file("board/BULLET1.BBS") + ": symbolic link " + dir.file("board/BULLET1.BBS") + refused,
       ""},
      {dir.file("open/www/secret"),
       "Cannot create " + dir.file("open/www/secret") + ": symbolic link " + dir.file("open/www") + refused, ""},
      // Reached through the sysop's own link first: the rule holds further on.
      {dir.file("sticky/own/../sticky/www/calls.json"),
       "Cannot create " + dir.file("sticky/own/../sticky/www/calls.json") + ": symbolic link " +
           dir.file("mine/../sticky/www") + refused,
       ""},
      {dir.file("sticky/own/calls.json"), "", dir.file("mine/calls.json")},
      {dir.file("board/OWN.BBS"), "", dir.file("mine/own.bbs")},
      {dir.file("theirs/www/theirs.json"), "", dir.file("mine/theirs.json")},  // the directory owner's link
  };
  for (const Case& c : cases) {
    if (c.message.empty()) {
      replaceWith(c.name, "new");
      EXPECT_EQ(readFile(c.replaced), "new") << c.name;
    } else {
      ReplaceFile file;
      EXPECT_EQ(failureOf(createReplaceFile, file, c.name), c.message);
    }
  }
  EXPECT_EQ(listDirectory(victim), Names{"secret"});
  EXPECT_EQ(readFile(victim + "/secret"), "root only");
  EXPECT_EQ(modeOf(victim + "/secret"), 0600u);
}

// A child that holds an exclusive flock on `path` (opened read-only, as
// uid 65534 when `asOther`) until it is killed; it reports on `ready` whether
// it could also open the directory's lock file.
struct LockHolder {
  pid_t pid = -1;
  char couldOpenLockFile = '?';
  LockHolder(const std::string& path, const std::string& lockFile, bool asOther) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      if (asOther && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), O_RDONLY | O_CREAT, 0600);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
      const char opened = open(lockFile.c_str(), O_RDONLY) >= 0 ? 'y' : 'n';
      if (write(ready[1], &opened, 1) != 1) _exit(4);
      for (;;) pause();
    }
    close(ready[1]);
    if (read(ready[0], &couldOpenLockFile, 1) != 1) couldOpenLockFile = '!';
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The pair committed in a child; its exit status, or -1 when it still waits
// after `seconds`.
int commitPairWithin(const TempDir& dir, int seconds) {
  const pid_t pid = fork();
  if (pid == 0) {
    commitPair(dir.path, "new");
    _exit(0);
  }
  for (int waited = 0; waited < seconds * 100; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// A user who can only read the directory cannot hold a commit: the lock on
// the directory itself is none of the tool's, and the lock file (0600) is
// out of that user's reach.
TEST(ReplaceFile, AReaderCannotHoldACommit) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  commitPair(dir.path, "first");  // the lock file is there from now on
  const bool root = geteuid() == 0;
  LockHolder reader(dir.path, dir.file(kLockFileName), root);
  ASSERT_NE(reader.couldOpenLockFile, '!') << "the reader could not lock the directory";
  if (root) {
    EXPECT_EQ(reader.couldOpenLockFile, 'n') << "another user could open the lock file";
  }
  EXPECT_EQ(commitPairWithin(dir, 20), 0) << "the commit waited for a reader's lock";
  EXPECT_EQ(readFile(dir.file("B.BBS")), "new");
  struct stat lock {};
  ASSERT_EQ(lstat(dir.file(kLockFileName).c_str(), &lock), 0);
  EXPECT_TRUE(S_ISREG(lock.st_mode));
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
  EXPECT_EQ(lock.st_uid, geteuid());
}

// Another run holding the lock file past the timeout: one line saying so,
// nothing replaced, no temporary file left.
TEST(ReplaceFile, ALockHeldPastTheTimeoutFails) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("board").c_str(), 0755), 0);
  const std::string bbs = dir.file("board/B.BBS");
  writeFile(bbs, "old");
  LockHolder run(dir.file("board/.hourbar.lock"), dir.file("board/.hourbar.lock"), false);
  ASSERT_EQ(run.couldOpenLockFile, 'y');
  ReplaceFile file;
  createReplaceFile(file, bbs);
  appendBytes(file, "new");
  finishReplaceFile(file);
  ReplaceFile* const one[] = {&file};
  try {
    commitFiles(one, 1);
    ADD_FAILURE() << "committed while another run held the lock";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind, FailureKind::ioError);
    EXPECT_EQ(std::string(failure.what()), "Cannot write " + dir.file("board") + ": another run has held it for 1 s");
  }
  EXPECT_EQ(readFile(bbs), "old");
}

// Whatever stands under the lock's or the record's name that the tool did
// not make (a link, a FIFO, a directory, a hard link, a file others can open
// or of another owner) is set aside, never opened or followed: the commit
// goes on, what it led to is left alone, and a lock of the tool's own kind
// takes the name. A directory with something in it is moved aside whole.
TEST(ReplaceFile, APlantedLockOrRecordIsSetAside) {
  const bool root = geteuid() == 0;
  const std::string kinds[] = {"link", "fifo", "directory", "full directory", "hard link", "loose", "other owner"};
  for (const std::string& name : {std::string(kLockFileName), std::string(kCommitRecordName)}) {
    for (const std::string& kind : kinds) {
      const std::string what = name + " " + kind;
      if (kind == "other owner" && !root) {
        std::cout << "[ SKIPPED  ] " << what << ": needs root to give the file to another user\n";
        continue;
      }
      TempDir dir;
      writeFile(dir.file("B.BBS"), "old");
      writeFile(dir.file("victim"), "victim");
      const mode_t victimMode = modeOf(dir.file("victim"));
      const std::string planted = dir.file(name);
      if (kind == "link") {
        ASSERT_EQ(symlink(dir.file("victim").c_str(), planted.c_str()), 0);
      } else if (kind == "fifo") {
        ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
      } else if (kind == "directory" || kind == "full directory") {
        ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
        if (kind == "full directory") writeFile(planted + "/inside", "theirs");
      } else if (kind == "hard link") {
        ASSERT_EQ(link(dir.file("victim").c_str(), planted.c_str()), 0);
      } else {
        writeFile(planted, "hourbar commit record 1\nfile 42 .hourbar.AAAAAA - 1 2\nend\n");
        ASSERT_EQ(chmod(planted.c_str(), kind == "loose" ? 0644 : 0600), 0);
        if (kind == "other owner") {
          ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
        }
      }
      commitPair(dir, "new");
      EXPECT_EQ(readFile(dir.file("B.BBS")), "new") << what;
      EXPECT_EQ(readFile(dir.file("B.CLR")), "new") << what;
      EXPECT_EQ(readFile(dir.file("victim")), "victim") << what;
      EXPECT_EQ(modeOf(dir.file("victim")), victimMode) << what;
      struct stat lock {};
      ASSERT_EQ(lstat(dir.file(kLockFileName).c_str(), &lock), 0) << what;
      EXPECT_TRUE(S_ISREG(lock.st_mode)) << what;
      EXPECT_EQ(lock.st_nlink, 1u) << what;
      EXPECT_EQ(lock.st_mode & 07777, 0600u) << what;
      EXPECT_EQ(lock.st_uid, geteuid()) << what;
      Names names = listDirectory(dir.path);
      if (kind == "full directory") {
        // Moved aside under a temporary name, its contents as they were.
        ASSERT_EQ(names.size(), 4u) << what;
        EXPECT_TRUE(isTemporaryName(names[0])) << what << ": " << names[0];
        EXPECT_EQ(readFile(dir.file(names[0] + "/inside")), "theirs") << what;
        names.erase(names.begin());
      }
      EXPECT_EQ(names, (Names{"B.BBS", "B.CLR", "victim"})) << what;
    }
  }
}

// A member of a board directory's group (2775, no sticky bit) removes the
// lock that a run committing there holds: a second run still does not
// commit while the first one does (the first run's record stands, held),
// and the pair comes from one run.
int waitFd = -1, readyFd = -1;
void waitAtFirstFile(int replaced) {
  if (replaced != 1) return;
  char c = 'r';
  if (write(readyFd, &c, 1) != 1 || read(waitFd, &c, 1) != 1) _exit(5);
}

TEST(ReplaceFile, AMemberWhoRemovesAHeldLockLetsNoSecondRunIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play the group member";
  TempDir top;
  ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
  const std::string board = top.file("board");
  ASSERT_EQ(mkdir(board.c_str(), 0700), 0);
  ASSERT_EQ(chown(board.c_str(), 0, 65534), 0);
  ASSERT_EQ(chmod(board.c_str(), 02775), 0);
  writeFile(board + "/B.BBS", "old");
  writeFile(board + "/B.CLR", "old");
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    waitFd = go[0];
    readyFd = ready[1];
    commitStepHook = waitAtFirstFile;
    commitPairIn(board, "first");
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  char c = 0;
  if (read(ready[0], &c, 1) != 1) {
    waitpid(first, nullptr, 0);
    FAIL() << "the first run did not reach its commit";
  }
  EXPECT_TRUE(asOtherUser([&] { return unlink((board + "/" + kLockFileName).c_str()) == 0; }))
      << "the group member could not remove the lock";
  std::string second;
  try {
    commitPairIn(board, "second", 1);
    second = "committed";
  } catch (const Failure& failure) {
    second = failure.what();
  }
  EXPECT_EQ(second, "Cannot write " + board + ": another run has held it for 1 s");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(readFile(board + "/B.BBS"), "first");
  EXPECT_EQ(readFile(board + "/B.CLR"), "first");
  EXPECT_EQ(listDirectory(board), (Names{"B.BBS", "B.CLR"}));
  close(go[1]);
  close(ready[0]);
}

// Overlapping commits in a board directory (2775) while a member of its
// group keeps removing the lock and planting files of their own in its
// place: every commit is all or nothing, each round's pair comes from one
// run (a run may fail cleanly when another one's record came first).
TEST(ReplaceFile, OverlappingCommitsWhileAMemberKeepsReplantingTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play the group member";
  TempDir top;
  ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
  const std::string board = top.file("board");
  ASSERT_EQ(mkdir(board.c_str(), 0700), 0);
  ASSERT_EQ(chown(board.c_str(), 0, 65534), 0);
  ASSERT_EQ(chmod(board.c_str(), 02775), 0);
  const std::string lock = board + "/" + kLockFileName;
  struct Child {
    pid_t pid = fork();
    ~Child() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } member;
  ASSERT_GE(member.pid, 0);
  if (member.pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    for (int i = 0;; ++i) {
      unlink(lock.c_str());
      if (i % 2 == 0) {
        const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) close(fd);
      }
      usleep(200);
    }
  }
  int committed = 0;
  for (int round = 0; round < 25; ++round) {
    std::vector<pid_t> runs;
    for (int run = 0; run < 3; ++run) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        commitStepHook = pauseBetween;
        try {
          commitPairIn(board, "run " + std::to_string(round) + "." + std::to_string(run));
        } catch (const Failure& failure) {
          const std::string what = failure.what();
          if (what.find("another run") != std::string::npos) _exit(1);
          std::cerr << what << "\n";
          _exit(2);
        }
        _exit(0);
      }
      runs.push_back(pid);
    }
    for (pid_t pid : runs) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "status " << status;
      if (WEXITSTATUS(status) == 0) ++committed;
    }
    ASSERT_EQ(readFile(board + "/B.BBS"), readFile(board + "/B.CLR")) << "round " << round;
    ASSERT_EQ(listDirectory(board), (Names{"B.BBS", "B.CLR"})) << "round " << round;
  }
  EXPECT_GT(committed, 0);
}

// Root's lock file in a directory of another owner is given to that owner,
// so that the board's own runs can take it too.
TEST(ReplaceFile, RootsLockFileBelongsToTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to commit into another user's directory";
  // The other user's directory inside root's (a directory of theirs in a
  // directory others can write is not entered).
  TempDir top;
  ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
  const std::string dir = top.file("theirs");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  commitPair(dir, "root's run");
  struct stat lock {};
  ASSERT_EQ(lstat((dir + "/" + kLockFileName).c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, 65534u);
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
  EXPECT_TRUE(asOtherUser([&] {
    try {
      ReplaceFile file;
      createReplaceFile(file, dir + "/B.BBS");
      finishReplaceFile(file);
      commitReplaceFile(file);
      return true;
    } catch (const Failure&) {
      return false;
    }
  })) << "the directory owner's run could not take the lock";
}

// Leftovers of runs killed outright: the running user's temporary files
// that no live run holds go with the next commit in their directory, at
// once, however fresh; one a live run holds (its flock), other users',
// links, directories and other names stay.
TEST(ReplaceFile, DeadTemporariesAreRemovedByTheNextCommit) {
  TempDir dir;
  const bool root = geteuid() == 0;
  const timeval twoDaysAgo[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
  writeFile(dir.file("target"), "a link's target");
  struct Case {
    std::string name;
    std::string kind;  // "own", "fresh", "held", "other", "link", "directory"
    bool removed;
  } cases[] = {
      // clang-format off
      {".hourbar.Ab3dE9", "own", true},
      {".hourbar.zzzzzz", "own", true},
      {".hourbar.FRESH1", "fresh", true},   // a run killed a moment ago
      {".hourbar.HELD01", "held", false},   // a live run's, however old
      {".hourbar.FRESH2", "heldfresh", false},
      {".hourbar.OTHER1", "other", false},
      {".hourbar.LINK01", "link", false},
      {".hourbar.DIR001", "directory", false},
      {".hourbar.Ab3dE", "own", false},      // too short
      {".hourbar.Ab3dE90", "own", false},    // too long
      {".hourbar.Ab-dE9", "own", false},     // not a letter or digit
      {"hourbar.Ab3dE9x", "own", false},
      // clang-format on
  };
  if (!root) std::cout << "[ SKIPPED  ] another user's temporary file: needs root to give it away\n";
  std::vector<int> held;
  for (const Case& c : cases) {
    if (c.kind == "other" && !root) continue;
    const std::string path = dir.file(c.name);
    if (c.kind == "link") {
      ASSERT_EQ(symlink(dir.file("target").c_str(), path.c_str()), 0);
      ASSERT_EQ(lutimes(path.c_str(), twoDaysAgo), 0);
      continue;
    }
    if (c.kind == "directory") {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      writeFile(path, "left over");
      ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
    if (c.kind == "held" || c.kind == "heldfresh") {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as the run writing it holds it
      held.push_back(fd);
    }
    if (c.kind == "other") {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    if (c.kind != "fresh" && c.kind != "heldfresh") {
      ASSERT_EQ(utimes(path.c_str(), twoDaysAgo), 0);
    }
  }
  ASSERT_EQ(utimes(dir.file("target").c_str(), twoDaysAgo), 0);
  replaceWith(dir.file("B.BBS"), "new");
  for (const Case& c : cases) {
    if (c.kind == "other" && !root) continue;
    EXPECT_EQ(testing_support::fileExists(dir.file(c.name)), !c.removed) << c.name << " (" << c.kind << ")";
  }
  EXPECT_EQ(readFile(dir.file("target")), "a link's target");
  EXPECT_EQ(readFile(dir.file("B.BBS")), "new");
  for (const int fd : held) close(fd);
}

}  // namespace
}  // namespace base
