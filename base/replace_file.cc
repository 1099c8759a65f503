#include "base/replace_file.h"

#include <dirent.h>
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
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/directory_lock.h"
#include "base/failure.h"
#include "base/quoted_name.h"
#include "base/resolve_path.h"
#include "base/signal_cleanup.h"
#include "base/write_all.h"

namespace base {

namespace {

// Bytes gathered before a write.
constexpr std::size_t kBufferSize = 64 * 1024;

constexpr char kTempPrefix[] = ".hourbar.";
static_assert(kTempNameLength <= kMaxCleanupNameLength, "the signal handlers must find every temporary name");

[[noreturn]] void failCreateText(const ReplaceFile& file, const std::string& reason) {
  throw Failure(FailureKind::ioError, "Cannot create " + quotedName(file.name) + ": " + reason);
}

[[noreturn]] void failCreate(const ReplaceFile& file, int err) { failCreateText(file, systemErrorText(err)); }

[[noreturn]] void failWriteText(const ReplaceFile& file, const std::string& reason) {
  throw Failure(FailureKind::ioError, "Cannot write " + quotedName(file.name) + ": " + reason);
}

[[noreturn]] void failWrite(const ReplaceFile& file, int err) { failWriteText(file, systemErrorText(err)); }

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
  std::string plannedAside;  // the name for the old file's hard link, chosen before the commit record
  std::string asideName;     // the old file's hard link (linkedAside)
  int asideSlot = -1;
  int oldFd = -1;  // the old file, held (flock) while it waits under a temporary name
  Step() = default;
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  ~Step() {
    if (oldFd >= 0) close(oldFd);
  }
};

// Holds the old file `checked` of `file` (an flock) before it is swapped out
// under a temporary name, so that no run takes it for a dead run's
// temporary file; where it cannot be held, it goes unheld.
void holdOldFile(Step& step, const struct stat& checked) {
  if (step.oldFd >= 0) close(std::exchange(step.oldFd, -1));
  const ReplaceFile& file = *step.file;
  const int fd = openat(file.dirFd, file.targetBase.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino &&
      S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    step.oldFd = fd;
    return;
  }
  close(fd);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
    if (const std::string reason = notReplaceable(checked.st_mode); !reason.empty()) failWriteText(file, reason);
    holdOldFile(step, checked);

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
    const std::string& aside = step.plannedAside;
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
    case Placed::exchanged: renameat2(file.dirFd, temp, file.dirFd, base, RENAME_EXCHANGE); break;
    case Placed::created: renameat(file.dirFd, base, file.dirFd, temp); break;
    case Placed::linkedAside:
      if (renameat(file.dirFd, step.asideName.c_str(), file.dirFd, base) == 0) step.asideName.clear();
      break;
    case Placed::renamedOver:
    case Placed::notYet: break;
  }
  step.placed = Placed::notYet;
}

// The directory of `file` as a message shows it.
std::string shownDirectory(const ReplaceFile& file) {
  const auto slash = file.target.rfind('/');
  if (slash == std::string::npos) return ".";
  return quotedName(slash == 0 ? std::string("/") : file.target.substr(0, slash));
}

// The lock of each directory of a commit, taken once per directory in a
// fixed order (so that two runs committing into the same directories cannot
// wait for each other), waiting at most `timeoutSeconds` in all.
struct DirectoryLocks {
  std::vector<std::unique_ptr<DirectoryLock>> locks;
  std::vector<std::vector<CommitEntry>> entries;  // each lock's files, for its record
  DirectoryLocks(std::span<Step> steps, int timeoutSeconds) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, Step*>> dirs;
    for (Step& step : steps) dirs.push_back({{step.file->directory.st_dev, step.file->directory.st_ino}, &step});
    std::stable_sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double deadline = monotonicSeconds() + timeoutSeconds;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      const ReplaceFile& file = *dirs[i].second->file;
      if (i == 0 || dirs[i].first != dirs[i - 1].first) {
        locks.push_back(std::make_unique<DirectoryLock>());
        entries.emplace_back();
        takeDirectoryLock(*locks.back(), file.dirFd, file.directory, shownDirectory(file), deadline, timeoutSeconds);
      }
      struct stat info {};
      struct stat old {};
      if (file.holdFd < 0 || fstat(file.holdFd, &info) != 0) failWrite(file, EBADF);
      const bool replacesOld = fstatat(file.dirFd, file.targetBase.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
      entries.back().push_back(
          {file.targetBase, file.tempName, dirs[i].second->plannedAside, info.st_dev, info.st_ino, replacesOld});
    }
  }
  // Each directory's record, before the first replacement.
  void writeRecords() {
    for (std::size_t i = 0; i < locks.size(); ++i) writeCommitRecord(*locks[i], entries[i]);
  }
  // Each directory's record removed, the commit done or undone.
  void removeRecords() {
    for (const std::unique_ptr<DirectoryLock>& lock : locks) removeCommitRecord(*lock);
  }
  // The locks go with their descriptors.
};

}  // namespace

bool isToolFileName(std::string_view name) { return name.substr(0, sizeof kTempPrefix - 1) == kTempPrefix; }

ReplaceFile::~ReplaceFile() {
  if (fd >= 0) close(fd);
  if (!tempName.empty()) {
    SignalsHeld held;
    unlinkat(dirFd, tempName.c_str(), 0);
    removeCleanupPath(cleanupSlot);
  }
  if (holdFd >= 0) close(holdFd);
  if (dirFd >= 0) close(dirFd);
}

namespace {

// Creates the temporary file under a fresh name, ours alone from the start
// (no other user can open it in between), registered with the signal cleanup.
void makeTempFile(ReplaceFile& file) {
  for (int attempt = 0;; ++attempt) {
    const std::string tempName = temporaryName();
    SignalsHeld held;
    const int fd = openat(file.dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      failCreate(file, errno);
    }
    // Held from now on, so that a run removing dead temporaries leaves it; a
    // run that took it first (between the creation and the flock) removes it.
    struct stat created {};
    struct stat named {};
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (taken || fstat(fd, &created) != 0 || fstatat(file.dirFd, tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(created, named)) {
      close(fd);
      if (attempt < 100) continue;
      failCreate(file, EEXIST);
    }
    file.holdFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (file.holdFd < 0) {
      const int err = errno;
      unlinkat(file.dirFd, tempName.c_str(), 0);
      close(fd);
      failCreate(file, err);
    }
    file.fd = fd;
    file.tempName = tempName;
    file.cleanupSlot = addCleanupPath(file.dirFd, tempName);
    return;
  }
}

// The final owner and mode before the first byte. The old file's owner
// and group are kept (where the system lets us: root, or a group we belong
// to) and its permission bits without set-id and sticky bits, when the old
// file could only have been put there by us, root or the directory's owner:
// it belongs to one of them, or no other user can write the directory. Any
// other file, like a name not yet there, gives what a new file gets.
void giveOwnerAndMode(const ReplaceFile& file) {
  const std::optional<struct stat>& old = file.existing;
  const bool keep = old && trustedIn(old->st_uid, file.directory);
  if (keep && (old->st_uid != geteuid() || old->st_gid != getegid())) {
    if (fchown(file.fd, old->st_uid, old->st_gid) != 0) {
      // Not ours to give away: the new file keeps our ownership.
    }
  }
  const mode_t mode = keep ? (old->st_mode & 0777) : (0666 & ~currentUmask());
  if (fchmod(file.fd, mode) != 0) failCreate(file, errno);
}

}  // namespace

ResolvedPath resolveOutputPath(const std::string& name) {
  const std::string prefix = "Cannot create " + quotedName(name) + ": ";
  if (name.empty()) throw Failure(FailureKind::ioError, prefix + systemErrorText(ENOENT));
  if (name.back() == '/') throw Failure(FailureKind::ioError, prefix + systemErrorText(EISDIR));
  return resolvePath(name, prefix);
}

void resolveReplaceFile(ReplaceFile& file, const std::string& name, ResolvedPath where) {
  file.name = name;
  if (where.existing) {
    if (const std::string reason = notReplaceable(where.existing->st_mode); !reason.empty())
      failCreateText(file, reason);
  }
  if (where.base == "." || where.base == "..") failCreate(file, EISDIR);
  if (isToolFileName(where.base))
    failCreateText(file, "names beginning with .hourbar. are this tool's own (its lock and temporary files)");
  file.target = std::move(where.target);
  file.targetBase = std::move(where.base);
  file.existing = where.existing;
  file.directory = where.directory;
  if (file.dirFd >= 0) close(file.dirFd);
  file.dirFd = where.releaseDirectory();
}

void resolveReplaceFile(ReplaceFile& file, const std::string& name) {
  file.name = name;
  resolveReplaceFile(file, name, resolveOutputPath(name));
}

void createTemporaryFile(ReplaceFile& file) {
  if (file.dirFd < 0 || file.fd >= 0 || !file.tempName.empty()) failCreate(file, EBADF);
  finishCutShortCommit(file.dirFd, file.directory);
  makeTempFile(file);
  giveOwnerAndMode(file);
  file.buffer.reserve(kBufferSize);
}

void createReplaceFile(ReplaceFile& file, const std::string& name) {
  resolveReplaceFile(file, name);
  createTemporaryFile(file);
}

std::optional<FileId> fileIdOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> fileIdOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

bool replacesFile(const ReplaceFile& file, FileId other) {
  return file.existing && file.existing->st_dev == other.device && file.existing->st_ino == other.inode;
}

bool sameTarget(const ReplaceFile& a, const ReplaceFile& b) {
  if (a.existing && b.existing) return sameFile(*a.existing, *b.existing);
  if (a.existing || b.existing) return false;
  return sameFile(a.directory, b.directory) && a.targetBase == b.targetBase;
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

void commitFiles(std::span<ReplaceFile* const> files, int lockTimeoutSeconds) {
  for (ReplaceFile* file : files)
    if (file->fd >= 0 || file->tempName.empty() || file->dirFd < 0) failWrite(*file, EBADF);

  std::vector<Step> steps(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    steps[i].file = files[i];
    steps[i].plannedAside = temporaryName();
  }
  {
    DirectoryLocks locks(steps, lockTimeoutSeconds);
    // Held from before the records to after they go: a record left behind
    // is a commit the next run finishes.
    SignalsHeld held;
    try {
      locks.writeRecords();
      if (commitStepHook != nullptr) commitStepHook(0);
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
    } catch (...) {
      locks.removeRecords();  // the commit undone
      for (ReplaceFile* file : files) fsync(file->dirFd);
      throw;
    }
    // All in place: the old files go.
    for (Step& step : steps) {
      ReplaceFile& file = *step.file;
      if (step.placed == Placed::exchanged) unlinkat(file.dirFd, file.tempName.c_str(), 0);
      if (!step.asideName.empty()) unlinkat(file.dirFd, step.asideName.c_str(), 0);
      removeCleanupPath(step.asideSlot);
      file.tempName.clear();
      removeCleanupPath(file.cleanupSlot);
      if (file.holdFd >= 0) close(std::exchange(file.holdFd, -1));
    }
    if (commitStepHook != nullptr) commitStepHook(static_cast<int>(steps.size()) + 1);
    locks.removeRecords();
  }
  // The renames made durable; a directory that cannot be synced (some file
  // systems refuse) leaves the files replaced all the same. Each directory
  // once.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto sameDirectory = [&](const ReplaceFile* other) {
      return sameFile(other->directory, files[i]->directory);
    };
    if (std::none_of(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(i), sameDirectory))
      fsync(files[i]->dirFd);
  }
}

void commitReplaceFile(ReplaceFile& file) {
  ReplaceFile* const one[] = {&file};
  commitFiles(one);
}

}  // namespace base
