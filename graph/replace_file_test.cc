/*
 * Checks the life of a file replacement against a real directory: create, write, finish, commit,
 * in that order. Each test works in its own temporary directory and compares the listing and the
 * contents before and after the inner block that holds the ReplaceFile, since leaving that block
 * is what clears away an uncommitted temporary file. The cases cover permission bits, symbolic
 * links, names that cannot be created, a failing rename and death by a signal. The signal case
 * runs in a forked child, so the test process itself survives.
 */
#include "graph/replace_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/failure.h"
#include "app/signal_cleanup.h"
#include "tests/process.h"

namespace graph {
namespace {

using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

using Names = std::vector<std::string>;

// Returns the message of the failure, or an empty string when the action succeeds, so one
// comparison covers both. The check of the kind is non-fatal, so the message is still returned
// after a mismatch. Other exception types pass through to the test.
std::string failureOf(void (*action)(ReplaceFile&, const std::string&), ReplaceFile& file,
                      const std::string& name) {
  try {
    action(file, name);
  } catch (const app::Failure& failure) {
    EXPECT_EQ(failure.kind, app::FailureKind::ioError);
    return failure.what();
  }
  return "";
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat is
// reported and gives 0, since the struct starts zeroed.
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
    writeBytes(file, content);
    // Written so far under a hidden name beside where it will stand.
    const Names names = listDirectory(dir.path);
    // Fatal on a mismatch, because the next checks index names[0].
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(names[0].rfind(".hourbar.", 0), 0u) << names[0];
    EXPECT_EQ(names[0].size(), kTempNameLength) << names[0];
    finish(file);
    // Finishing is not enough to make the name appear; that takes the commit.
    EXPECT_FALSE(testing_support::fileExists(name));
    commit(file);
  }
  EXPECT_EQ(readFile(name), content);
  EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"});
}

TEST(ReplaceFile, OldFileStaysUntilCommitAndWithoutIt) {
  // Each stage goes one step further: 0 only creates, 1 also writes, 2 also finishes. None
  // commits, so the old content must survive both inside the block and after it.
  for (int stage = 0; stage < 3; ++stage) {
    TempDir dir;
    const std::string name = dir.file("B.BBS");
    writeFile(name, "old bulletin\r\n");
    {
      ReplaceFile file;
      createReplaceFile(file, name);
      if (stage >= 1) writeBytes(file, "new");
      if (stage >= 2) finish(file);
      EXPECT_EQ(readFile(name), "old bulletin\r\n") << "stage " << stage;
    }
    EXPECT_EQ(readFile(name), "old bulletin\r\n") << "stage " << stage;
    EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"}) << "stage " << stage;
  }
}

TEST(ReplaceFile, KeepsPermissionBitsOrTakesTheUmask) {
  // 0444 shows that a read-only file can be replaced too: a rename needs write permission on the
  // directory, not on the file.
  for (mode_t mode : {0600, 0640, 0604, 0444, 0755}) {
    TempDir dir;
    const std::string name = dir.file("B.BBS");
    writeFile(name, "old");
    // chmod ignores the umask, so the old file has exactly this mode.
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
    {
      ReplaceFile file;
      createReplaceFile(file, name);
      writeBytes(file, "new");
      finish(file);
      commit(file);
    }
    EXPECT_EQ(readFile(name), "new") << "mode " << std::oct << mode;
    EXPECT_EQ(modeOf(name), mode) << "mode " << std::oct << mode;
  }
  // No old file exists here, so the mode comes from 0666 and the umask: 022 gives 0644, 077 gives
  // 0600 and 002 gives 0664.
  for (mode_t mask : {022, 077, 002}) {
    TempDir dir;
    const std::string name = dir.file("B.BBS");
    // The umask belongs to the whole process, so the old one is kept and put back once the file is
    // committed.
    const mode_t previous = umask(mask);
    {
      ReplaceFile file;
      createReplaceFile(file, name);
      // Nothing was written, so this also covers committing an empty file.
      finish(file);
      commit(file);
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
    // Link text is joined to the directory of the link holding it, and the ".." stays in the path
    // as written.
    EXPECT_EQ(file.target, dir.file("links/../real/board.bbs"));
    // The temporary file stands in the target's directory.
    EXPECT_EQ(listDirectory(dir.file("real")).size(), 2u);
    writeBytes(file, "new");
    finish(file);
    commit(file);
  }
  EXPECT_EQ(readFile(dir.file("real/board.bbs")), "new");
  EXPECT_EQ(listDirectory(dir.file("real")), Names{"board.bbs"});
  // Both links are still there, so neither the named link nor the one in the middle was replaced
  // by a file.
  EXPECT_EQ(listDirectory(dir.file("links")), (Names{"B.BBS", "hop"}));
  char link[256] = {};
  // readlink writes no terminating null; the zeroed buffer and the length of one less than its
  // size leave one for the comparison.
  ASSERT_GT(readlink(dir.file("links/B.BBS").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "hop");

  // A dangling link gets its target created.
  ASSERT_EQ(symlink(dir.file("real/fresh.bbs").c_str(), dir.file("C.CLR").c_str()), 0);
  {
    ReplaceFile file;
    createReplaceFile(file, dir.file("C.CLR"));
    writeBytes(file, "fresh");
    finish(file);
    commit(file);
  }
  EXPECT_EQ(readFile(dir.file("real/fresh.bbs")), "fresh");
}

TEST(ReplaceFile, NamesThatCannotBeCreated) {
  TempDir dir;
  // The four obstacles: a directory under the wanted name, a link into a missing directory, a link
  // to itself and a plain file used as a directory.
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
    // The message carries the name as the caller gave it, even where a link led elsewhere.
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
    writeBytes(file, "new");
    finish(file);
    // The name turns into a directory with something in it under our feet.
    ASSERT_EQ(unlink(name.c_str()), 0);
    // rename refuses to put a plain file over a directory, which makes the commit fail after a
    // successful finish.
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    writeFile(dir.file("B.BBS/inside"), "x");
    try {
      commit(file);
      FAIL() << "rename onto a directory succeeded";
    } catch (const app::Failure& failure) {
      // Only the start of the message is compared; the system's reason after the colon is left
      // open.
      EXPECT_EQ(std::string(failure.what()).rfind("Cannot write " + name + ": ", 0), 0u)
          << failure.what();
    }
  }
  EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"});
}

// A signal that ends the process while a temporary file exists takes the
// file with it.
TEST(ReplaceFile, SignalRemovesTemporaryFiles) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    writeFile(dir.file("B.BBS"), "old");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Installed in the child only, so the handlers of the test process stay as they were.
      app::installSignalCleanup();
      ReplaceFile first;
      ReplaceFile second;
      createReplaceFile(first, dir.file("B.BBS"));
      createReplaceFile(second, dir.file("B.CLR"));
      writeBytes(first, "new");
      finish(first);
      // Three entries are the old B.BBS and the two temporary files. _exit skips destructors, so
      // the child does not remove the directory the parent still has to inspect.
      if (listDirectory(dir.path).size() != 3) _exit(3);
      raise(sig);
      // Reached only if the signal did not end the process.
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Exit codes 3 and 4 fail here and show up in the printed status. The child has to die of the
    // signal itself, not exit normally after cleaning up.
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    // One file was finished and the other only created, so the cleanup must cover both states.
    // B.CLR was never committed and must not appear.
    EXPECT_EQ(listDirectory(dir.path), Names{"B.BBS"}) << "signal " << sig;
    EXPECT_EQ(readFile(dir.file("B.BBS")), "old") << "signal " << sig;
  }
}

}  // namespace
}  // namespace graph
