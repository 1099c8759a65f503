#include "base/resolve_path.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "base/failure.h"
#include "testing/files.h"

namespace base {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

constexpr uid_t kOtherUser = 65534;

#define SKIP_UNLESS_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the entries belong to another user"

// What resolvePath made of a name: the target reached, or the failure's text.
std::string resolved(const std::string& name) {
  try {
    return "reached " + resolvePath(name, "").target;
  } catch (const Failure& failure) {
    return failure.what();
  }
}

// A link or a directory of one user inside a directory of another, of
// some mode: followed or entered only where no other user can write the
// directory, or when it belongs to us, root or the directory's owner.
TEST(ResolvePath, LinksAndDirectoriesInADirectoryOthersCanWrite) {
  SKIP_UNLESS_ROOT();
  struct Case {
    mode_t mode;  // the directory's
    uid_t dirOwner;
    uid_t entryOwner;  // the link's or the subdirectory's
    bool followed;
  };
  const Case cases[] = {
      {01777, 0, kOtherUser, false},          // /tmp: another user's
      {01777, 0, 0, true},                    // /tmp: root's own
      {01777, kOtherUser, kOtherUser, true},  // the directory's owner's
      {02775, 0, kOtherUser, false},          // a board directory its group writes
      {0775, 0, kOtherUser, false},           // the same without set-group-id
      {0757, 0, kOtherUser, false},           // writable by all, not by the group
      {0755, kOtherUser, kOtherUser, true},   // no one else can write it
      {0755, 0, kOtherUser, true},            // root's, nobody else writes there
  };
  for (const Case& c : cases) {
    TempDir top;
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
    const std::string dir = top.file("dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), c.dirOwner, 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    ASSERT_EQ(mkdir(top.file("elsewhere").c_str(), 0755), 0);
    writeFile(top.file("elsewhere/file"), "x");
    ASSERT_EQ(symlink(top.file("elsewhere/file").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(lchown((dir + "/link").c_str(), c.entryOwner, 0), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(chown((dir + "/sub").c_str(), c.entryOwner, 0), 0);
    const std::string where = "mode " + std::to_string(c.mode) + " owner " + std::to_string(c.dirOwner) +
                              ", entry of " + std::to_string(c.entryOwner);

    EXPECT_EQ(resolved(dir + "/link"), c.followed ? "reached " + top.file("elsewhere/file")
                                                  : "symbolic link " + dir +
                                                        "/link in a directory others can "
                                                        "write belongs to another user")
        << where;
    EXPECT_EQ(resolved(dir + "/sub/x"), c.followed ? "reached " + dir + "/sub/x"
                                                   : "directory " + dir +
                                                         "/sub in a directory others can write "
                                                         "belongs to another user")
        << where;
    // The directory a name ends in is resolved, and entered only by
    // openResolvedDirectory, under the same rule.
    const ResolvedPath sub = resolvePath(dir + "/sub", "");
    try {
      const int fd = openResolvedDirectory(sub, "");
      close(fd);
      EXPECT_TRUE(c.followed) << where;
    } catch (const Failure& failure) {
      EXPECT_FALSE(c.followed) << where << ": " << failure.what();
    }
  }
}

TEST(ResolvePath, NamesAndTheirEnds) {
  TempDir dir;
  writeFile(dir.file("file"), "x");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/", dir.file("to-sub").c_str()), 0);
  ASSERT_EQ(symlink("file", dir.file("to-file").c_str()), 0);
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  const std::string enoent = systemErrorText(ENOENT);
  const std::string enotdir = systemErrorText(ENOTDIR);
  struct Case {
    std::string name;
    std::string result;
  } cases[] = {
      {dir.file("file"), "reached " + dir.file("file")},
      {dir.file("new"), "reached " + dir.file("new")},  // the last one may be absent
      {dir.file("to-file"), "reached " + dir.file("file")},
      {dir.file("to-sub") + "/new", "reached " + dir.file("sub/new")},
      {dir.file("sub/../file"), "reached " + dir.file("sub/../file")},
      {dir.file("nothing/new"), enoent},
      {dir.file("file/new"), enotdir},
      {dir.file("file/"), enotdir},
      {dir.file("new/"), enoent},
      {dir.file("to-file/"), enotdir},
      {dir.file("loop"), systemErrorText(ELOOP)},
      {"", enoent},
      {"/", "reached /"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.name), c.result) << c.name;

  const ResolvedPath file = resolvePath(dir.file("to-file"), "");
  EXPECT_EQ(file.base, "file");
  ASSERT_TRUE(file.existing);
  EXPECT_TRUE(S_ISREG(file.existing->st_mode));
  const ResolvedPath absent = resolvePath(dir.file("sub/new"), "");
  EXPECT_FALSE(absent.existing);
  EXPECT_TRUE(S_ISDIR(absent.directory.st_mode));
  try {
    resolvePath(dir.file("nothing/new"), "Cannot create X: ");
    ADD_FAILURE() << "resolved";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Cannot create X: " + enoent);
    EXPECT_EQ(failure.detail, enoent);
    EXPECT_EQ(failure.kind, FailureKind::ioError);
  }
}

// openInDirectory follows no link, neither a plain one nor a magic one of
// /proc.
TEST(ResolvePath, OpenInDirectoryFollowsNoLink) {
  TempDir dir;
  writeFile(dir.file("file"), "x");
  ASSERT_EQ(symlink("file", dir.file("link").c_str()), 0);
  const int dirFd = open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  const int file = openInDirectory(dirFd, "file", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(file, 0);
  close(file);
  errno = 0;
  EXPECT_EQ(openInDirectory(dirFd, "link", O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, ELOOP);
  close(dirFd);
  const int fds = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fds >= 0) {
    errno = 0;
    EXPECT_EQ(openInDirectory(fds, "0", O_RDONLY | O_CLOEXEC), -1) << "a magic link followed";
    EXPECT_EQ(errno, ELOOP);
    close(fds);
  }
}

// Where a seccomp filter refuses openat2 (EPERM, as systemd's
// SystemCallFilter= does) or the kernel lacks it (ENOSYS), names resolve and
// open as before, and a link is still not followed.
TEST(ResolvePath, WithoutOpenat2TheComponentWalkStillHolds) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  writeFile(dir.file("sub/file"), "x");
  ASSERT_EQ(symlink("file", dir.file("sub/link").c_str()), 0);
  for (const int refusal : {EPERM, ENOSYS}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sock_filter filter[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      };
      sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
      if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(10);
      if (syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) != -1 || errno != refusal) _exit(11);
      try {
        const ResolvedPath file = resolvePath(dir.file("sub/file"), "");
        const int fd = openInDirectory(file.dirFd, file.base, O_RDONLY | O_CLOEXEC);
        if (fd < 0) _exit(12);
        const ResolvedPath link = resolvePath(dir.file("sub/link"), "");
        if (link.base != "file") _exit(13);
        if (openInDirectory(file.dirFd, "link", O_RDONLY | O_CLOEXEC) != -1 || errno != ELOOP) _exit(14);
      } catch (...) {
        _exit(15);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no seccomp filter can be installed here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "openat2 refused with errno " << refusal;
  }
}

}  // namespace
}  // namespace base
