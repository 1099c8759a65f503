// The bulletins in a directory that other local users can write (a board's
// text directory, a sticky 1777 one): the tool run as root must not be led
// by their links, and the pair must stay one whatever fails or overlaps.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/process.h"

namespace {

using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::runHourbar;
using testing_support::RunRequest;
using testing_support::TempDir;
using testing_support::writeFile;
using Names = std::vector<std::string>;

constexpr int kOtherUser = 65534;

std::string logOf(int calls) {
  std::string log;
  for (int i = 0; i < calls; ++i)
    log += "CALLER called at 1" + std::to_string(i % 10) + ":00 on 01-0" + std::to_string(i % 9 + 1) +
           "-89 at 2400 baud\r\n";
  return log;
}

// Runs `action` in a child as the other user (no supplementary groups);
// false when that cannot be done here.
template <typename Action>
bool asOtherUser(Action action) {
  return testing_support::asUser(kOtherUser, action);
}

// A directory like /tmp: root's, sticky, writable by all; inside a test
// directory the other user can reach.
struct SharedDir {
  TempDir top;
  std::string path = top.file("shared");
  SharedDir() {
    chmod(top.path.c_str(), 0755);
    mkdir(path.c_str(), 01777);
    chmod(path.c_str(), 01777);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

#define SKIP_UNLESS_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the attacks are another user's links against a root run"

void expectNoTemporaryFiles(const std::string& dir) {
  for (const std::string& name : listDirectory(dir))
    EXPECT_NE(name.rfind(".hourbar.", 0), 0u) << dir << "/" << name << " left behind";
}

// Another user's links to a root-only file and to a device, in the shared
// directory: a root run refuses them and touches neither target.
TEST(SharedDirectory, ForeignLinksAreNotFollowed) {
  SKIP_UNLESS_ROOT();
  SharedDir dir;
  const std::string secret = dir.top.file("secret");
  writeFile(secret, "root only\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string device = dir.top.file("device");
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const std::string special = haveDevice ? device : dir.top.file("fifo");
  if (!haveDevice) {
    ASSERT_EQ(mkfifo(special.c_str(), 0666), 0);
  }
  writeFile(dir.file("CALLERS.LOG"), logOf(3));
  ASSERT_TRUE(asOtherUser([&] {
    return symlink(secret.c_str(), dir.file("BULLET1.BBS").c_str()) == 0 &&
           symlink(special.c_str(), dir.file("BULLET1.CLR").c_str()) == 0;
  })) << "cannot plant links as uid "
      << kOtherUser;

  RunRequest request;
  request.args = {"/B", "BULLET1", "/C", "/P"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("Cannot create BULLET1.BBS: symbolic link BULLET1.BBS in a directory others "
                            "can write belongs to another user\r\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(readFile(secret), "root only\n");
  struct stat info {};
  ASSERT_EQ(stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat(special.c_str(), &info), 0);
  EXPECT_TRUE(haveDevice ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode));
  expectNoTemporaryFiles(dir.path);
  expectNoTemporaryFiles(dir.top.path);

  // Root's own link to the device is followed, and refused at its end.
  ASSERT_EQ(unlink(dir.file("BULLET1.BBS").c_str()), 0);
  ASSERT_EQ(unlink(dir.file("BULLET1.CLR").c_str()), 0);
  ASSERT_EQ(symlink(special.c_str(), dir.file("BULLET1.CLR").c_str()), 0);
  const auto own = runHourbar(request);
  EXPECT_EQ(own.exitStatus, 1);
  const std::string reason = haveDevice ? "Is a device" : "Is a FIFO";
  EXPECT_NE(own.out.find("Cannot create BULLET1.CLR: " + reason + ", not a regular file\r\n"), std::string::npos)
      << own.out;
  EXPECT_FALSE(testing_support::fileExists(dir.file("BULLET1.BBS")));
  ASSERT_EQ(lstat(special.c_str(), &info), 0);
  EXPECT_TRUE(haveDevice ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode));
}

// The other user's run, where root's .CLR cannot be replaced (the sticky
// bit): the .BBS they could replace stays old as well.
TEST(SharedDirectory, PairStaysOldWhenTheSecondCannotBeReplaced) {
  SKIP_UNLESS_ROOT();
  SharedDir dir;
  writeFile(dir.file("CALLERS.LOG"), logOf(3));
  ASSERT_EQ(chmod(dir.file("CALLERS.LOG").c_str(), 0644), 0);
  ASSERT_TRUE(asOtherUser([&] {
    writeFile(dir.file("BULLET1.BBS"), "old plain\r\n");
    return readFile(dir.file("BULLET1.BBS")) == "old plain\r\n";
  }));
  writeFile(dir.file("BULLET1.CLR"), "old colour\r\n");
  ASSERT_EQ(chmod(dir.file("BULLET1.CLR").c_str(), 0666), 0);
  RunRequest request;
  request.args = {"/B", "BULLET1", "/C", "/P"};
  request.directory = dir.path;
  request.uid = kOtherUser;
  const auto result = runHourbar(request);
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_NE(result.out.find("Cannot write BULLET1.CLR: Operation not permitted\r\n"), std::string::npos) << result.out;
  EXPECT_EQ(readFile(dir.file("BULLET1.BBS")), "old plain\r\n");
  EXPECT_EQ(readFile(dir.file("BULLET1.CLR")), "old colour\r\n");
  EXPECT_EQ(listDirectory(dir.path), (Names{"BULLET1.BBS", "BULLET1.CLR", "CALLERS.LOG"}));
}

// Overlapping runs (cron jobs) on different logs writing the same pair
// through links: after every round both files come from one run.
TEST(SharedDirectory, OverlappingRunsLeaveAMatchingPair) {
  TempDir top;
  const std::string shared = top.file("bulletins");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  std::vector<std::string> boards;
  for (int i = 0; i < 3; ++i) {
    const std::string board = top.file("board" + std::to_string(i));
    ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
    writeFile(board + "/CALLERS.LOG", logOf(10 + i));
    ASSERT_EQ(symlink((shared + "/B.BBS").c_str(), (board + "/BULLET1.BBS").c_str()), 0);
    ASSERT_EQ(symlink((shared + "/B.CLR").c_str(), (board + "/BULLET1.CLR").c_str()), 0);
    boards.push_back(board);
  }
  const auto calls = [](const std::string& bytes) {
    const std::size_t at = bytes.find("Representing ");
    return at == std::string::npos ? std::string("none") : bytes.substr(at, 16);
  };
  for (int round = 0; round < 15; ++round) {
    std::vector<testing_support::StartedRun> runs;
    for (const std::string& board : boards) {
      RunRequest request;
      request.args = {"/B", "BULLET1", "/C"};
      request.directory = board;
      runs.push_back(testing_support::startHourbar(request));
    }
    for (auto& run : runs) EXPECT_EQ(testing_support::finishHourbar(run).exitStatus, 0);
    ASSERT_EQ(calls(readFile(shared + "/B.BBS")), calls(readFile(shared + "/B.CLR"))) << "round " << round;
  }
  EXPECT_EQ(listDirectory(shared), (Names{"B.BBS", "B.CLR"}));
}

// The longest name a directory takes: the temporary names are short.
TEST(SharedDirectory, LongestBulletinName) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), logOf(3));
  const std::string name(251, 'A');
  RunRequest request;
  request.args = {"/B", name, "/C"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(listDirectory(dir.path), (Names{name + ".BBS", name + ".CLR", "CALLERS.LOG"}));
}

// A board directory its group can write (2775, not sticky): a group
// member's link to a root-only file is refused by root's run; the sysop's
// own link there is followed.
TEST(SharedDirectory, AGroupMembersLinkInAGroupWritableBoardDirectory) {
  SKIP_UNLESS_ROOT();
  TempDir top;
  ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
  const std::string board = top.file("board");
  ASSERT_EQ(mkdir(board.c_str(), 0700), 0);
  ASSERT_EQ(chown(board.c_str(), 0, kOtherUser), 0);
  ASSERT_EQ(chmod(board.c_str(), 02775), 0);
  const std::string secret = top.file("secret");
  writeFile(secret, "root only\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  writeFile(board + "/CALLERS.LOG", logOf(3));
  ASSERT_TRUE(asOtherUser([&] { return symlink(secret.c_str(), (board + "/BULLET1.BBS").c_str()) == 0; }))
      << "cannot plant a link as uid " << kOtherUser;
  RunRequest request;
  request.args = {"/B", "BULLET1"};
  request.directory = board;
  const auto result = runHourbar(request);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("Cannot create BULLET1.BBS: symbolic link BULLET1.BBS in a directory others can "
                            "write belongs to another user\r\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(readFile(secret), "root only\n");
  struct stat info {};
  ASSERT_EQ(stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  expectNoTemporaryFiles(board);

  // The sysop's own link in the same directory.
  ASSERT_EQ(unlink((board + "/BULLET1.BBS").c_str()), 0);
  ASSERT_EQ(symlink("../bulletin.bbs", (board + "/BULLET1.BBS").c_str()), 0);
  const auto own = runHourbar(request);
  EXPECT_EQ(own.exitStatus, 0) << own.out;
  EXPECT_NE(readFile(top.file("bulletin.bbs")).find("Representing 3 Calls"), std::string::npos);
}

// A user who can only read the board directory takes a lock on it (as on
// the directory itself an older lock would) and keeps it: the run neither
// waits for that user nor lets them open its lock file.
TEST(SharedDirectory, AReaderHoldingALockOnTheDirectoryHoldsNoRun) {
  SKIP_UNLESS_ROOT();
  SharedDir dir;
  const std::string board = dir.top.file("board");
  ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
  writeFile(board + "/CALLERS.LOG", logOf(3));
  RunRequest request;
  request.args = {"/B", "BULLET1", "/C"};
  request.directory = board;
  ASSERT_EQ(runHourbar(request).exitStatus, 0);  // the lock file is there from now on
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
    const int fd = open(board.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
    const char lockFile = open((board + "/" + testing_support::kLockFileName).c_str(), O_RDONLY) >= 0 ? 'y' : 'n';
    if (write(ready[1], &lockFile, 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(ready[1]);
  char couldOpenLockFile = '!';
  ASSERT_EQ(read(ready[0], &couldOpenLockFile, 1), 1) << "the reader could not lock the directory";
  close(ready[0]);
  EXPECT_EQ(couldOpenLockFile, 'n') << "a reader could open the lock file";
  testing_support::StartedRun run = testing_support::startHourbar(request);
  const testing_support::FinishedRun finished = testing_support::finishHourbar(run, 20000);
  kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
  EXPECT_FALSE(finished.timedOut) << "the run waited for a reader's lock";
  EXPECT_EQ(finished.exitStatus, 0) << finished.out;
}

// Whatever another user puts under the lock's name in a directory they can
// write (sticky 1777, or a board directory 2775 of their group), and a
// planted lock they hold: root's run neither fails nor waits, and leaves
// what the planted thing leads to alone.
TEST(SharedDirectory, NoOtherUserStopsARootRunThroughTheLock) {
  SKIP_UNLESS_ROOT();
  const std::string plants[] = {"link to a root-only file",   "FIFO",
                                "directory with a file",      "their file",
                                "their file others can open", "hard link to their file",
                                "their file, held",           "their lock and record"};
  for (const mode_t mode : {mode_t{01777}, mode_t{02775}}) {
    for (const std::string& plant : plants) {
      const std::string what = (mode == 01777 ? "sticky: " : "group-writable: ") + plant;
      TempDir top;
      ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
      const std::string board = top.file("board");
      ASSERT_EQ(mkdir(board.c_str(), 0700), 0);
      ASSERT_EQ(chown(board.c_str(), 0, kOtherUser), 0);
      ASSERT_EQ(chmod(board.c_str(), mode), 0);
      const std::string secret = top.file("secret");
      writeFile(secret, "root only\n");
      ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
      writeFile(board + "/CALLERS.LOG", logOf(3));
      const std::string lock = board + "/" + testing_support::kLockFileName;
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      struct Holder {  // the other user's process holding their lock, killed at the end
        pid_t pid = -1;
        ~Holder() {
          if (pid <= 0) return;
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      } holder;
      if (plant == "their file, held") {
        holder.pid = fork();
        ASSERT_GE(holder.pid, 0);
        if (holder.pid == 0) {
          if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
          const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600);
          if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "h", 1) != 1) _exit(3);
          for (;;) pause();
        }
        close(ready[1]);
        ready[1] = -1;
        char c = 0;
        const bool holding = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        ASSERT_TRUE(holding) << what << ": the other user could not hold a lock";
      } else {
        ASSERT_TRUE(asOtherUser([&] {
          if (plant == "link to a root-only file") return symlink(secret.c_str(), lock.c_str()) == 0;
          if (plant == "FIFO") return mkfifo(lock.c_str(), 0600) == 0;
          if (plant == "directory with a file") {
            if (mkdir(lock.c_str(), 0700) != 0) return false;
            writeFile(lock + "/theirs", "x");
            return true;
          }
          writeFile(lock, "");
          if (plant == "their file others can open") return chmod(lock.c_str(), 0666) == 0;
          if (plant == "hard link to their file") return link(lock.c_str(), (board + "/theirs").c_str()) == 0;
          if (plant == "their lock and record") {
            writeFile(board + "/.hourbar.commit", "hourbar commit record 1\nend\n");
            return chmod((board + "/.hourbar.commit").c_str(), 0600) == 0;
          }
          return chmod(lock.c_str(), 0600) == 0;
        })) << what
            << ": cannot plant as uid " << kOtherUser;
      }
      if (ready[1] >= 0) {
        close(ready[0]);
        close(ready[1]);
      }
      RunRequest request;
      request.args = {"/B", "BULLET1", "/C"};
      request.directory = board;
      testing_support::StartedRun run = testing_support::startHourbar(request);
      const testing_support::FinishedRun finished = testing_support::finishHourbar(run, 20000);
      EXPECT_FALSE(finished.timedOut) << what << ": the run waited";
      EXPECT_EQ(finished.exitStatus, 0) << what << ": " << finished.out;
      EXPECT_NE(readFile(board + "/BULLET1.BBS").find("Representing 3 Calls"), std::string::npos) << what;
      EXPECT_EQ(readFile(secret), "root only\n") << what;
      struct stat info {};
      ASSERT_EQ(lstat(lock.c_str(), &info), 0) << what;
      EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & 07777) == 0600) << what;
      EXPECT_FALSE(testing_support::fileExists(board + "/.hourbar.commit")) << what;
      if (plant == "directory with a file") {
        // Moved aside whole, under a temporary name: theirs to remove.
        const Names names = listDirectory(board);
        ASSERT_EQ(names.size(), 4u) << what;
        EXPECT_EQ(readFile(board + "/" + names[0] + "/theirs"), "x") << what << ": " << names[0];
      } else {
        expectNoTemporaryFiles(board);
      }
    }
  }
}

// Runs of root and of another user in one sticky directory (like /tmp),
// in either order: neither locks the other out; each user's runs take turns
// on a lock of that user.
TEST(SharedDirectory, NoUsersFirstRunLocksOutAnother) {
  SKIP_UNLESS_ROOT();
  SharedDir dir;
  writeFile(dir.file("CALLERS.LOG"), logOf(3));
  ASSERT_EQ(chmod(dir.file("CALLERS.LOG").c_str(), 0644), 0);
  const auto run = [&](int uid, const std::string& name) {
    RunRequest request;
    request.args = {"/B", name, "/C"};
    request.directory = dir.path;
    request.uid = uid;
    return runHourbar(request);
  };
  const auto theirs = run(kOtherUser, "THEIRS");
  if (theirs.exitStatus == testing_support::kCannotRunAsUser) GTEST_SKIP() << "cannot run as uid " << kOtherUser;
  EXPECT_EQ(theirs.exitStatus, 0) << "their first run: " << theirs.out;
  EXPECT_EQ(run(-1, "ROOT").exitStatus, 0) << "root's run after theirs";
  const auto again = run(kOtherUser, "THEIRS");
  EXPECT_EQ(again.exitStatus, 0) << "their run after root's: " << again.out;
  EXPECT_EQ(run(-1, "ROOT").exitStatus, 0) << "root's second run";
  struct stat info {};
  ASSERT_EQ(lstat(dir.file(".hourbar.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat(dir.file(".hourbar.lock." + std::to_string(kOtherUser)).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, static_cast<uid_t>(kOtherUser));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_NE(readFile(dir.file("THEIRS.CLR")).find("Representing 3 Calls"), std::string::npos);
  EXPECT_EQ(listDirectory(dir.path), (Names{"CALLERS.LOG", "ROOT.BBS", "ROOT.CLR", "THEIRS.BBS", "THEIRS.CLR"}));
}

// Overlapping runs of root and of another user onto one pair in a sticky
// directory, each from a log of its own: after every round the pair comes
// from one run, and a run that could not replace it left nothing behind.
TEST(SharedDirectory, OverlappingRunsOfTwoUsersLeaveAMatchingPair) {
  SKIP_UNLESS_ROOT();
  SharedDir dir;
  std::vector<std::pair<std::string, int>> boards;  // a board directory of each run, and its user
  for (int i = 0; i < 4; ++i) {
    const int uid = i % 2 == 0 ? -1 : kOtherUser;
    const std::string board = dir.top.file("board" + std::to_string(i));
    ASSERT_EQ(mkdir(board.c_str(), 0755), 0);
    writeFile(board + "/CALLERS.LOG", logOf(10 + i));
    ASSERT_EQ(symlink(dir.file("B.BBS").c_str(), (board + "/BULLET1.BBS").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("B.CLR").c_str(), (board + "/BULLET1.CLR").c_str()), 0);
    if (uid >= 0) {
      ASSERT_EQ(lchown((board + "/BULLET1.BBS").c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(lchown((board + "/BULLET1.CLR").c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(chown(board.c_str(), kOtherUser, kOtherUser), 0);
    }
    boards.push_back({board, uid});
  }
  const auto calls = [](const std::string& bytes) {
    const std::size_t at = bytes.find("Representing ");
    return at == std::string::npos ? std::string("none") : bytes.substr(at, 16);
  };
  for (int round = 0; round < 12; ++round) {
    std::vector<testing_support::StartedRun> runs;
    for (const auto& [board, uid] : boards) {
      RunRequest request;
      request.args = {"/B", "BULLET1", "/C"};
      request.directory = board;
      request.uid = uid;
      runs.push_back(testing_support::startHourbar(request));
    }
    for (auto& run : runs) {
      const auto finished = testing_support::finishHourbar(run);
      EXPECT_TRUE(finished.exitStatus == 0 || finished.exitStatus == 1) << finished.out;
    }
    ASSERT_EQ(calls(readFile(dir.file("B.BBS"))), calls(readFile(dir.file("B.CLR")))) << "round " << round;
    ASSERT_EQ(listDirectory(dir.path), (Names{"B.BBS", "B.CLR"})) << "round " << round;
  }
}

// A board directory its group can write (2775, root's, of the other user's
// group), inside a directory only root writes.
struct BoardDir {
  TempDir top;
  std::string path = top.file("board");
  BoardDir() {
    chmod(top.path.c_str(), 0755);
    mkdir(path.c_str(), 0700);
    EXPECT_EQ(chown(path.c_str(), 0, kOtherUser), 0);  // the tests that use it run as root
    chmod(path.c_str(), 02775);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A run that must end by itself: killed after 10 s, which the test reports.
testing_support::FinishedRun boundedRun(const RunRequest& request) {
  testing_support::StartedRun run = testing_support::startHourbar(request);
  return testing_support::finishHourbar(run, 10000);
}

// A group member replaces CALLERS.LOG by something that never ends: a link
// to /dev/zero, a link to a FIFO they hold open, such a FIFO itself. Root's
// runs refuse it at once instead of reading for ever, and a device is no
// log even through root's own link.
TEST(SharedDirectory, AnEndlessLogIsRefused) {
  SKIP_UNLESS_ROOT();
  enum class Planted { linkToZero, linkToFifo, fifo, ownLinkToZero };
  struct Case {
    Planted planted;
    bool hourgraph;
    std::string message;  // hourbar's report line, or hourgraph's line without "hourgraph: "
  };
  const std::string foreignLink = "symbolic link CALLERS.LOG in a directory others can write belongs to another user";
  const Case cases[] = {
      {Planted::linkToZero, false, "CALLERS.LOG cannot be read: " + foreignLink},
      {Planted::linkToZero, true, "CALLERS.LOG: " + foreignLink},
      {Planted::linkToFifo, false, "CALLERS.LOG cannot be read: " + foreignLink},
      {Planted::fifo, false, "CALLERS.LOG is a FIFO of another user in a directory others can write"},
      {Planted::fifo, true, "CALLERS.LOG is a FIFO of another user in a directory others can write"},
      {Planted::ownLinkToZero, false, "CALLERS.LOG is not a regular file or a FIFO"},
      {Planted::ownLinkToZero, true, "CALLERS.LOG is not a regular file or a FIFO"},
  };
  for (const Case& c : cases) {
    BoardDir board;
    const std::string theirs = board.top.file("theirs");
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    const std::string log = board.file("CALLERS.LOG");
    int holder = -1;  // the FIFO's end the other user holds open
    ASSERT_TRUE(asOtherUser([&] {
      switch (c.planted) {
        case Planted::linkToZero: return symlink("/dev/zero", log.c_str()) == 0;
        case Planted::linkToFifo:
          return mkfifo((theirs + "/fifo").c_str(), 0644) == 0 && symlink((theirs + "/fifo").c_str(), log.c_str()) == 0;
        case Planted::fifo: return mkfifo(log.c_str(), 0644) == 0;
        case Planted::ownLinkToZero: return true;
      }
      return false;
    })) << "cannot plant as uid "
        << kOtherUser;
    if (c.planted == Planted::ownLinkToZero) {
      ASSERT_EQ(symlink("/dev/zero", log.c_str()), 0);
    }
    if (c.planted == Planted::linkToFifo) holder = open((theirs + "/fifo").c_str(), O_RDWR | O_CLOEXEC);
    if (c.planted == Planted::fifo) holder = open(log.c_str(), O_RDWR | O_CLOEXEC);
    if (holder >= 0) {
      const std::string call = "CALLER called at 10:00 on 01-01-89 at 2400 baud\r\n";
      ASSERT_EQ(write(holder, call.data(), call.size()), static_cast<ssize_t>(call.size()));
    }
    RunRequest request;
    request.directory = board.path;
    request.captureStderr = true;
    if (c.hourgraph) {
      request.program = testing_support::kHourgraph;
      request.args = {"--json=calls.json", "CALLERS.LOG"};
    } else {
      request.args = {"/B", "BULLET1"};
    }
    const testing_support::FinishedRun run = boundedRun(request);
    if (holder >= 0) close(holder);
    const std::string what = c.message + (c.hourgraph ? " (hourgraph)" : " (hourbar)");
    EXPECT_FALSE(run.timedOut) << what << ": still reading after 10 s";
    EXPECT_EQ(run.exitStatus, 1) << what;
    if (c.hourgraph) {
      EXPECT_EQ(run.err, "hourgraph: " + c.message + "\n") << what;
    } else {
      EXPECT_NE(run.out.find(c.message + "\r\n"), std::string::npos) << what << ": " << run.out;
    }
    EXPECT_FALSE(testing_support::fileExists(board.file("BULLET1.BBS"))) << what;
    EXPECT_FALSE(testing_support::fileExists(board.file("calls.json"))) << what;
  }
}

// Another user's link in a shared directory, to /dev/null or flipped
// between /dev/null and a root-only file while root's runs look it up: no
// run writes through it, and the root-only file keeps its bytes. Root's own
// link there to /dev/null is written as the device it leads to.
TEST(SharedDirectory, AnotherUsersLinkToADeviceIsNotFollowed) {
  SKIP_UNLESS_ROOT();
  SharedDir dir;
  writeFile(dir.top.file("CALLERS.LOG"), logOf(3));
  const std::string secret = dir.top.file("secret");
  const std::string secretBytes(200, 'S');
  writeFile(secret, secretBytes);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string output = dir.file("calls.json");
  ASSERT_TRUE(asOtherUser([&] { return symlink("/dev/null", output.c_str()) == 0; }));
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.args = {"--json=shared/calls.json", "CALLERS.LOG"};
  request.directory = dir.top.path;
  request.captureStderr = true;
  const auto once = runHourbar(request);
  EXPECT_EQ(once.exitStatus, 1);
  EXPECT_EQ(once.err,
            "hourgraph: Cannot create shared/calls.json: symbolic link shared/calls.json in a directory "
            "others can write belongs to another user\n");

  // The flipping link: a new link renamed over the old one, again and again.
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const pid_t flipper = fork();
  ASSERT_GE(flipper, 0);
  if (flipper == 0) {
    close(stop[1]);
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    const std::string next = dir.file("next");
    for (long i = 0;; ++i) {
      char byte;
      if (read(stop[0], &byte, 1) == 0) _exit(0);
      unlink(next.c_str());
      if (symlink(i % 2 == 0 ? secret.c_str() : "/dev/null", next.c_str()) != 0 ||
          rename(next.c_str(), output.c_str()) != 0)
        _exit(3);
    }
  }
  close(stop[0]);
  int refused = 0;
  for (int trial = 0; trial < 20; ++trial) refused += runHourbar(request).exitStatus == 1;
  close(stop[1]);
  int status = 0;
  waitpid(flipper, &status, 0);
  EXPECT_EQ(refused, 20);
  EXPECT_EQ(readFile(secret), secretBytes) << "a run wrote over the root-only file";

  // Root's own link in the same directory.
  ASSERT_EQ(unlink(output.c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", output.c_str()), 0);
  const auto own = runHourbar(request);
  EXPECT_EQ(own.exitStatus, 0) << own.err;
  struct stat info {};
  ASSERT_EQ(lstat(output.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the device's link was replaced";
  expectNoTemporaryFiles(dir.path);
}

// A directory along an output's path that another user made, in a board
// directory its group writes (where they moved root's display/ aside) or in
// a sticky one (before root's first run made it), holding a link to a
// root-only file: root's run does not enter it. The board's own display/
// (root's, or the board directory owner's) is entered.
TEST(SharedDirectory, AnotherUsersDirectoryAlongThePathIsNotEntered) {
  SKIP_UNLESS_ROOT();
  struct Case {
    bool sticky;       // a 1777 directory, else a 2775 board directory
    int displayOwner;  // -1: the other user makes display/ after moving root's aside
    bool entered;
  };
  const Case cases[] = {
      {false, -1, false},
      {true, -1, false},
      {false, 0, true},
      {true, 0, true},
  };
  for (const Case& c : cases) {
    BoardDir board;
    if (c.sticky) {
      ASSERT_EQ(chown(board.path.c_str(), 0, 0), 0);
      ASSERT_EQ(chmod(board.path.c_str(), 01777), 0);
    }
    writeFile(board.file("CALLERS.LOG"), logOf(3));
    const std::string secret = board.top.file("secret");
    writeFile(secret, "root only\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string display = board.file("display");
    if (!c.sticky || c.displayOwner >= 0) {
      ASSERT_EQ(mkdir(display.c_str(), 0755), 0);
    }
    if (c.displayOwner < 0) {
      ASSERT_TRUE(asOtherUser([&] {
        if (!c.sticky && rename(display.c_str(), board.file("display.old").c_str()) != 0) return false;
        return mkdir(display.c_str(), 0755) == 0 && symlink(secret.c_str(), (display + "/BULLET1.BBS").c_str()) == 0;
      })) << "cannot plant as uid "
          << kOtherUser;
    }
    RunRequest request;
    request.program = testing_support::kHourgraph;
    request.args = {"--text=display/BULLET1.BBS", "CALLERS.LOG"};
    request.directory = board.path;
    request.captureStderr = true;
    const auto run = runHourbar(request);
    const std::string what = c.sticky ? "sticky" : "2775";
    if (c.entered) {
      EXPECT_EQ(run.exitStatus, 0) << what << ": " << run.err;
      EXPECT_NE(readFile(display + "/BULLET1.BBS").find("Representing 3 Calls"), std::string::npos) << what;
    } else {
      EXPECT_EQ(run.exitStatus, 1) << what;
      EXPECT_EQ(run.err,
                "hourgraph: Cannot create display/BULLET1.BBS: directory display in a directory others "
                "can write belongs to another user\n")
          << what;
    }
    EXPECT_EQ(readFile(secret), "root only\n") << what;
    struct stat info {};
    ASSERT_EQ(stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << what;
    EXPECT_EQ(info.st_uid, 0u) << what;
  }
}

// The other user pre-creates root's bulletin in a sticky directory, as
// their file of mode 06666: root's run gives the new bulletin root's
// ownership and a new file's mode, so they cannot rewrite it afterwards.
TEST(SharedDirectory, APlantedOldBulletinHandsOnNeitherOwnerNorMode) {
  SKIP_UNLESS_ROOT();
  SharedDir dir;
  writeFile(dir.file("CALLERS.LOG"), logOf(3));
  ASSERT_TRUE(asOtherUser([&] {
    writeFile(dir.file("BULLET1.BBS"), "planted\r\n");
    return chmod(dir.file("BULLET1.BBS").c_str(), 06666) == 0;
  }));
  RunRequest request;
  request.args = {"/B", "BULLET1"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  ASSERT_EQ(result.exitStatus, 0) << result.out;
  struct stat info {};
  ASSERT_EQ(lstat(dir.file("BULLET1.BBS").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
  EXPECT_FALSE(asOtherUser([&] { return open(dir.file("BULLET1.BBS").c_str(), O_WRONLY) >= 0; }))
      << "the other user can still write root's bulletin";
}

}  // namespace
