#include "base/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/signal_cleanup.h"
#include "base/write_all.h"

namespace base {

namespace {

// Bytes gathered before a write.
constexpr std::size_t kBufferSize = 64 * 1024;

// Links followed before giving up with ELOOP, as the system does.
constexpr int kMaxLinks = 40;
constexpr std::size_t kLinkSize = 4096;

constexpr char kTempPrefix[] = ".hourbar.";
static_assert(kTempNameLength <= kMaxCleanupNameLength,
              "the signal handlers must find every temporary name");

[[noreturn]] void failCreateText(const ReplaceFile& file, const std::string& reason) {
  throw Failure(FailureKind::ioError, "Cannot create " + file.name + ": " + reason);
}

[[noreturn]] void failCreate(const ReplaceFile& file, int err) {
  failCreateText(file, systemErrorText(err));
}

[[noreturn]] void failWriteText(const ReplaceFile& file, const std::string& reason) {
  throw Failure(FailureKind::ioError, "Cannot write " + file.name + ": " + reason);
}

[[noreturn]] void failWrite(const ReplaceFile& file, int err) {
  failWriteText(file, systemErrorText(err));
}

// The directory part of `path` with its final slash, "" for a bare name.
std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why a file of this kind is not replaced; "" for a regular file.
std::string notReplaceable(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return systemErrorText(EISDIR);
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a regular file";
  if (S_ISFIFO(mode)) return "Is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "Is a socket, not a regular file";
  if (S_ISLNK(mode)) return "Turned into a symbolic link while checked";
  return "Not a regular file";
}

// Whether the kernel's protected-symlinks rule lets the link `link` (lstat
// `linkInfo`) be followed: anywhere but in a sticky directory writable by
// all, and there only when the link is ours or the directory owner's.
std::string linkNotFollowed(const std::string& link, const struct stat& linkInfo) {
  const std::string directory = directoryOf(link);
  struct stat dir {};
  if (stat(directory.empty() ? "." : directory.c_str(), &dir) != 0) return systemErrorText(errno);
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (!shared || linkInfo.st_uid == geteuid() || linkInfo.st_uid == dir.st_uid) return {};
  return "Symbolic link not followed: it belongs to another user in a shared sticky directory";
}

// Six letters or digits that differ from call to call and process to process.
std::string randomSuffix() {
  static std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state = static_cast<std::uint64_t>(now.tv_nsec) ^
            (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
            (static_cast<std::uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15ull;
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    suffix += kAlphabet[state % (sizeof kAlphabet - 1)];
  }
  return suffix;
}

mode_t currentUmask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}

void writeToFile(ReplaceFile& file, std::string_view bytes) {
  const int err = writeAll(file.fd, bytes).error;
  if (err != 0) failWrite(file, err);
}

void flushBuffer(ReplaceFile& file) {
  writeToFile(file, file.buffer);
  file.buffer.clear();
}

// How a file of a commit was put in place, for the way back.
enum class Placed { notYet, exchanged, created, linkedAside, renamedOver };

struct Step {
  ReplaceFile* file = nullptr;
  Placed placed = Placed::notYet;
  std::string asideName;  // the old file's hard link (linkedAside)
  int asideSlot = -1;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts `step`'s file in place; its `placed` says how. Throws the write
// failure, with nothing of this file changed.
void place(Step& step) {
  ReplaceFile& file = *step.file;
  const char* temp = file.tempName.c_str();
  const char* base = file.targetBase.c_str();
  for (int attempt = 0;; ++attempt) {
    struct stat checked {};
    if (fstatat(file.dirFd, base, &checked, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) failWrite(file, errno);
      // Not there: created, never over something that came meanwhile.
      if (renameat2(file.dirFd, temp, file.dirFd, base, RENAME_NOREPLACE) == 0) {
        step.placed = Placed::created;
        return;
      }
      if (errno == EEXIST && attempt < 3) continue;
      if (errno != EINVAL && errno != ENOSYS) failWrite(file, errno);
      if (renameat(file.dirFd, temp, file.dirFd, base) != 0) failWrite(file, errno);
      step.placed = Placed::created;
      return;
    }
    if (const std::string reason = notReplaceable(checked.st_mode); !reason.empty())
      failWriteText(file, reason);

    if (renameat2(file.dirFd, temp, file.dirFd, base, RENAME_EXCHANGE) == 0) {
      // The temporary name now holds what stood there: it must be the file
      // checked, else it goes back.
      struct stat swapped {};
      if (fstatat(file.dirFd, temp, &swapped, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(swapped, checked)) {
        step.placed = Placed::exchanged;
        return;
      }
      renameat2(file.dirFd, temp, file.dirFd, base, RENAME_EXCHANGE);
      if (attempt < 3) continue;
      failWriteText(file, "Replaced by another file while being replaced");
    }
    if (errno == ENOENT && attempt < 3) continue;  // gone meanwhile
    if (errno != EINVAL && errno != ENOSYS) failWrite(file, errno);

    // No exchange here: a hard link of the old file kept aside, then the
    // plain rename.
    const std::string aside = kTempPrefix + randomSuffix();
    if (linkat(file.dirFd, base, file.dirFd, aside.c_str(), 0) == 0) {
      step.asideName = aside;
      step.asideSlot = addCleanupPath(file.dirFd, aside);
      struct stat kept {};
      if (fstatat(file.dirFd, aside.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(kept, checked)) {
        unlinkat(file.dirFd, aside.c_str(), 0);
        removeCleanupPath(step.asideSlot);
        step.asideName.clear();
        if (attempt < 3) continue;
        failWriteText(file, "Replaced by another file while being replaced");
      }
      if (renameat(file.dirFd, temp, file.dirFd, base) != 0) {
        const int err = errno;
        unlinkat(file.dirFd, aside.c_str(), 0);
        removeCleanupPath(step.asideSlot);
        step.asideName.clear();
        failWrite(file, err);
      }
      step.placed = Placed::linkedAside;
      return;
    }
    // Neither exchange nor hard links: the one rename that cannot be undone.
    if (renameat(file.dirFd, temp, file.dirFd, base) != 0) failWrite(file, errno);
    step.placed = Placed::renamedOver;
    return;
  }
}

// Undoes `place`: the old file (or no file) back under the name; the new
// one under its temporary name again where it can be.
void putBack(Step& step) {
  ReplaceFile& file = *step.file;
  const char* temp = file.tempName.c_str();
  const char* base = file.targetBase.c_str();
  switch (step.placed) {
    case Placed::exchanged:
      renameat2(file.dirFd, temp, file.dirFd, base, RENAME_EXCHANGE);
      break;
    case Placed::created:
      renameat(file.dirFd, base, file.dirFd, temp);
      break;
    case Placed::linkedAside:
      if (renameat(file.dirFd, step.asideName.c_str(), file.dirFd, base) == 0) step.asideName.clear();
      break;
    case Placed::renamedOver:
    case Placed::notYet:
      break;
  }
  step.placed = Placed::notYet;
}

// A directory lock taken once per directory, in a fixed order, so that two
// runs committing into the same directories cannot wait for each other.
struct DirectoryLocks {
  std::vector<int> fds;
  explicit DirectoryLocks(std::span<ReplaceFile* const> files) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> dirs;
    for (ReplaceFile* file : files) {
      struct stat info {};
      if (fstat(file->dirFd, &info) != 0) continue;
      dirs.push_back({{info.st_dev, info.st_ino}, file->dirFd});
    }
    std::sort(dirs.begin(), dirs.end());
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      if (i > 0 && dirs[i].first == dirs[i - 1].first) continue;
      // A lock that cannot be had (a file system without flock) leaves the
      // commit unlocked rather than impossible.
      while (flock(dirs[i].second, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds.push_back(dirs[i].second);
    }
  }
  ~DirectoryLocks() {
    for (int fd : fds) flock(fd, LOCK_UN);
  }
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;
};

}  // namespace

ReplaceFile::~ReplaceFile() {
  if (fd >= 0) close(fd);
  if (!tempName.empty()) {
    SignalsHeld held;
    unlinkat(dirFd, tempName.c_str(), 0);
    removeCleanupPath(cleanupSlot);
  }
  if (dirFd >= 0) close(dirFd);
}

namespace {

// The file that will be replaced: `name` itself, or what its chain of
// symbolic links ends in (each relative link read from the link's own
// directory), so that the links stay as they are.
std::string followLinks(const ReplaceFile& file, const std::string& name) {
  std::string target = name;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) {
      if (errno != ENOENT) failCreate(file, errno);
      return target;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (const std::string reason = notReplaceable(info.st_mode); !reason.empty())
        failCreateText(file, reason);
      return target;
    }
    if (const std::string reason = linkNotFollowed(target, info); !reason.empty())
      failCreateText(file, reason);
    if (links == kMaxLinks) failCreate(file, ELOOP);
    std::string link(kLinkSize, '\0');
    const ssize_t size = readlink(target.c_str(), link.data(), link.size());
    if (size < 0) failCreate(file, errno);
    if (static_cast<std::size_t>(size) >= link.size()) failCreate(file, ENAMETOOLONG);
    link.resize(static_cast<std::size_t>(size));
    target = link.front() == '/' ? link : directoryOf(target) + link;
  }
}

// Opens the target's directory (everything after happens inside it) and
// looks at the file there now: its status when there is one, checked to be
// replaceable.
std::optional<struct stat> openTargetDirectory(ReplaceFile& file) {
  const std::string directory = directoryOf(file.target);
  file.dirFd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.dirFd < 0) failCreate(file, errno);
  struct stat old {};
  if (fstatat(file.dirFd, file.targetBase.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const std::string reason = notReplaceable(old.st_mode); !reason.empty())
      failCreateText(file, reason);
    return old;
  }
  if (errno != ENOENT) failCreate(file, errno);
  return std::nullopt;
}

// Creates the temporary file under a fresh name, ours alone from the start
// (no other user can open it in between), registered with the signal cleanup.
void createTempFile(ReplaceFile& file) {
  for (int attempt = 0;; ++attempt) {
    const std::string tempName = kTempPrefix + randomSuffix();
    SignalsHeld held;
    const int fd = openat(file.dirFd, tempName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      failCreate(file, errno);
    }
    file.fd = fd;
    file.tempName = tempName;
    file.cleanupSlot = addCleanupPath(file.dirFd, tempName);
    return;
  }
}

// The final owner and mode before the first byte: the old file's owner
// where the system lets us (root, or a group we belong to), its permission
// bits in any case; a new file gets what any new file gets.
void giveOwnerAndMode(const ReplaceFile& file, const std::optional<struct stat>& old) {
  if (old && (old->st_uid != geteuid() || old->st_gid != getegid())) {
    if (fchown(file.fd, old->st_uid, old->st_gid) != 0) {
      // Not ours to give away: the new file keeps our ownership.
    }
  }
  const mode_t mode = old ? (old->st_mode & 07777) : (0666 & ~currentUmask());
  if (fchmod(file.fd, mode) != 0) failCreate(file, errno);
}

}  // namespace

void createReplaceFile(ReplaceFile& file, const std::string& name) {
  file.name = name;
  file.target = followLinks(file, name);
  file.targetBase = baseOf(file.target);
  if (file.targetBase.empty() || file.targetBase == "." || file.targetBase == "..")
    failCreate(file, EISDIR);
  const std::optional<struct stat> old = openTargetDirectory(file);
  createTempFile(file);
  giveOwnerAndMode(file, old);
  file.buffer.reserve(kBufferSize);
}

void appendBytes(ReplaceFile& file, std::string_view bytes) {
  if (file.fd < 0) failWrite(file, EBADF);
  file.buffer.append(bytes);
  if (file.buffer.size() >= kBufferSize) flushBuffer(file);
}

void finishReplaceFile(ReplaceFile& file) {
  if (file.fd < 0) failWrite(file, EBADF);
  flushBuffer(file);
  if (fsync(file.fd) != 0) failWrite(file, errno);
  const int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0) failWrite(file, errno);
}

void commitFiles(std::span<ReplaceFile* const> files) {
  for (ReplaceFile* file : files)
    if (file->fd >= 0 || file->tempName.empty() || file->dirFd < 0) failWrite(*file, EBADF);

  std::vector<Step> steps(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) steps[i].file = files[i];
  {
    DirectoryLocks locks(files);
    SignalsHeld held;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      try {
        place(steps[i]);
      } catch (...) {
        for (std::size_t j = i; j-- > 0;) putBack(steps[j]);
        for (Step& step : steps) removeCleanupPath(step.asideSlot);
        throw;
      }
      if (commitStepHook != nullptr) commitStepHook(static_cast<int>(i) + 1);
    }
    // All in place: the old files go.
    for (Step& step : steps) {
      ReplaceFile& file = *step.file;
      if (step.placed == Placed::exchanged) unlinkat(file.dirFd, file.tempName.c_str(), 0);
      if (!step.asideName.empty()) unlinkat(file.dirFd, step.asideName.c_str(), 0);
      removeCleanupPath(step.asideSlot);
      file.tempName.clear();
      removeCleanupPath(file.cleanupSlot);
    }
  }
  // The renames made durable; a directory that cannot be synced (some file
  // systems refuse) leaves the files replaced all the same.
  for (ReplaceFile* file : files) fsync(file->dirFd);
}

void commitReplaceFile(ReplaceFile& file) {
  ReplaceFile* const one[] = {&file};
  commitFiles(one);
}

}  // namespace base
