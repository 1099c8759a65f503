#include "base/directory_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/signal_cleanup.h"
#include "base/write_all.h"

namespace base {

namespace {

constexpr char kTempPrefix[] = ".hourbar.";
constexpr char kRecordHeader[] = "hourbar commit record 1\n";

// The longest record read back: far more than any commit writes.
constexpr std::size_t kMaxRecordSize = 1 << 20;

[[noreturn]] void failIn(const std::string& shown, const std::string& reason) {
  throw Failure(FailureKind::ioError, "Cannot write " + shown + ": " + reason);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The entry `name` in `dirFd`, not followed; nothing when it is not there.
std::optional<struct stat> entryOf(int dirFd, const std::string& name) {
  struct stat info {};
  if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

// Whether the open file `fd` is still what `name` in `dirFd` leads to.
bool nameLeadsTo(int dirFd, const std::string& name, int fd) {
  struct stat opened {};
  const std::optional<struct stat> named = entryOf(dirFd, name);
  return named && fstat(fd, &opened) == 0 && sameFile(*named, opened);
}

// Who may own the lock, the record and the temporary files of the running
// user's runs in a directory of `owner`.
bool trustedOwner(uid_t uid, uid_t owner) {
  const uid_t self = geteuid();
  if (self == 0 || self == owner) return uid == 0 || uid == owner;
  return uid == self;
}

// Whether `info` is a file of the tool's kind that no other user can have
// made or can open: a regular file with one link, of a trusted owner,
// without permissions for group or others.
bool trustedFile(const struct stat& info, uid_t owner) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && trustedOwner(info.st_uid, owner) && (info.st_mode & 077) == 0;
}

// Opens the regular file `name` of `dirFd` without following a link or
// waiting on anything, and checks that it is the file `expected`; -1 if not
// (errno EACCES when the running user may not open it).
int openChecked(int dirFd, const std::string& name, const struct stat& expected, int flags) {
  const int fd = openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !sameFile(opened, expected) || !S_ISREG(opened.st_mode)) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int fd = -1) : fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Creates a file of the tool under a fresh temporary name (mode 0600, held
// by our flock from before anyone can look at it under its name); root
// gives it to the directory's owner. Returns its name and descriptor.
std::pair<std::string, int> makeOwnFile(int dirFd, const struct stat& directory, const std::string& shown) {
  for (int attempt = 0;; ++attempt) {
    std::string name = temporaryName();
    const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      failIn(shown, systemErrorText(errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      // A run removing dead temporary files took it first: it goes.
      close(fd);
      continue;
    }
    if (!nameLeadsTo(dirFd, name, fd)) {
      close(fd);
      continue;
    }
    if (geteuid() == 0 && directory.st_uid != 0 && fchown(fd, directory.st_uid, static_cast<gid_t>(-1)) != 0) {
      // Root's own file then; root's runs trust it all the same.
    }
    return {std::move(name), fd};
  }
}

// Removes the entry `name` of `dirFd` whatever it is, never following it; a
// directory that is not empty is moved aside under a temporary name instead
// (its contents are its owner's). False when the running user may not.
bool removeEntry(int dirFd, const std::string& name) {
  if (unlinkat(dirFd, name.c_str(), 0) == 0) return true;
  if (errno == EISDIR || errno == EPERM) {
    const std::optional<struct stat> info = entryOf(dirFd, name);
    if (info && S_ISDIR(info->st_mode)) {
      if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0) return true;
      if (errno == ENOTEMPTY || errno == EEXIST)
        return renameat2(dirFd, name.c_str(), dirFd, temporaryName().c_str(), RENAME_NOREPLACE) == 0;
    }
  }
  return errno == ENOENT;
}

// Whether another run holds the file `fd` (an flock of its own); a file
// system without flock counts as not held.
bool heldByAnother(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK;
  }
}

// --- The record ------------------------------------------------------------

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::string recordText(std::span<const CommitEntry> entries) {
  std::string text = kRecordHeader;
  for (const CommitEntry& entry : entries) {
    text += "file " + hexOf(entry.targetBase) + " " + entry.tempName + " " +
            (entry.asideName.empty() ? std::string("-") : entry.asideName) + " " +
            std::to_string(static_cast<std::uint64_t>(entry.device)) + " " +
            std::to_string(static_cast<std::uint64_t>(entry.inode)) + (entry.replacesOld ? " old" : " new") + "\n";
  }
  return text + "end\n";
}

// A name a record may hold: no slash, not empty, not "." or "..".
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The entries of a record; nothing when it is not one the tool wrote whole.
std::optional<std::vector<CommitEntry>> parseRecord(const std::string& text) {
  if (text.rfind(kRecordHeader, 0) != 0) return std::nullopt;
  std::vector<CommitEntry> entries;
  std::size_t at = sizeof kRecordHeader - 1;
  for (;;) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "end") return at == text.size() ? std::optional(entries) : std::nullopt;
    char target[1024], temp[64], aside[64], old[8];
    unsigned long long device = 0, inode = 0;
    char rest = 0;
    if (line.size() > 1000 || sscanf(line.c_str(), "file %1023s %63s %63s %llu %llu %7s%c", target, temp, aside,
                                     &device, &inode, old, &rest) != 6)
      return std::nullopt;
    if (std::string(old) != "old" && std::string(old) != "new") return std::nullopt;
    CommitEntry entry;
    const std::optional<std::string> base = bytesOfHex(target);
    if (!base || !plainName(*base) || !isTemporaryName(temp)) return std::nullopt;
    entry.targetBase = *base;
    entry.tempName = temp;
    if (std::string(aside) != "-") {
      if (!isTemporaryName(aside)) return std::nullopt;
      entry.asideName = aside;
    }
    entry.device = static_cast<dev_t>(device);
    entry.inode = static_cast<ino_t>(inode);
    entry.replacesOld = std::string(old) == "old";
    entries.push_back(std::move(entry));
  }
}

// Whether `info` is the new file of `entry`, as only its run can have made it.
bool isNewFile(const std::optional<struct stat>& info, const CommitEntry& entry, uid_t owner) {
  return info && S_ISREG(info->st_mode) && info->st_dev == entry.device && info->st_ino == entry.inode &&
         info->st_nlink == 1 && (info->st_uid == 0 || info->st_uid == owner || trustedOwner(info->st_uid, owner));
}

// Finishes the commit of `entries` in `dirFd` where every new file can still
// be put in place, else puts back what it had replaced: either way each
// target is afterwards all new or all old with the others.
void recoverEntries(int dirFd, uid_t owner, const std::vector<CommitEntry>& entries) {
  bool canFinish = true;
  for (const CommitEntry& entry : entries) {
    const std::optional<struct stat> target = entryOf(dirFd, entry.targetBase);
    if (isNewFile(target, entry, owner)) continue;
    if (!isNewFile(entryOf(dirFd, entry.tempName), entry, owner) || (target && !S_ISREG(target->st_mode)))
      canFinish = false;
  }
  for (const CommitEntry& entry : entries) {
    const char* temp = entry.tempName.c_str();
    const char* base = entry.targetBase.c_str();
    const bool placed = isNewFile(entryOf(dirFd, entry.targetBase), entry, owner);
    const bool waiting = isNewFile(entryOf(dirFd, entry.tempName), entry, owner);
    if (canFinish) {
      if (waiting) {
        if (renameat2(dirFd, temp, dirFd, base, RENAME_EXCHANGE) != 0 &&
            renameat2(dirFd, temp, dirFd, base, RENAME_NOREPLACE) != 0)
          renameat(dirFd, temp, dirFd, base);
      }
      // What the temporary name holds now is the old file.
      const std::optional<struct stat> left = entryOf(dirFd, entry.tempName);
      if (left && S_ISREG(left->st_mode) && !isNewFile(left, entry, owner)) unlinkat(dirFd, temp, 0);
    } else if (placed) {
      const std::optional<struct stat> old = entryOf(dirFd, entry.tempName);
      if (old && S_ISREG(old->st_mode)) {
        if (renameat2(dirFd, temp, dirFd, base, RENAME_EXCHANGE) == 0) unlinkat(dirFd, temp, 0);
      } else if (!entry.asideName.empty() && entryOf(dirFd, entry.asideName)) {
        renameat(dirFd, entry.asideName.c_str(), dirFd, base);
      } else if (!entry.replacesOld) {
        unlinkat(dirFd, base, 0);  // there was none
      } else {
        // The old file is lost: the new one stays rather than none.
      }
    } else if (waiting) {
      unlinkat(dirFd, temp, 0);
    }
    if (!entry.asideName.empty()) {
      const std::optional<struct stat> aside = entryOf(dirFd, entry.asideName);
      if (aside && S_ISREG(aside->st_mode)) unlinkat(dirFd, entry.asideName.c_str(), 0);
    }
  }
  fsync(dirFd);
}

// Reads the record `fd` whole (at most kMaxRecordSize bytes).
std::string readRecord(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxRecordSize) break;
  }
  return text;
}

// What stands under the record's name of `dirFd`.
enum class RecordState { none, recovered, heldByALiveRun, foreign };

// Finishes the commit whose record stands in `dirFd` when no live run holds
// it, and removes the record; a record another user could have made is
// removed unread where the running user may.
RecordState recoverRecord(int dirFd, const struct stat& directory, const std::string& record) {
  const std::optional<struct stat> info = entryOf(dirFd, record);
  if (!info) return RecordState::none;
  if (!trustedFile(*info, directory.st_uid))
    return removeEntry(dirFd, record) ? RecordState::none : RecordState::foreign;
  Fd fd(openChecked(dirFd, record, *info, O_RDONLY));
  if (fd.fd < 0) return RecordState::none;  // gone meanwhile, or not to be opened: looked at again
  if (heldByAnother(fd.fd)) return RecordState::heldByALiveRun;
  if (!nameLeadsTo(dirFd, record, fd.fd)) return RecordState::none;  // removed by its run as it ended
  if (const std::optional<std::vector<CommitEntry>> entries = parseRecord(readRecord(fd.fd)))
    recoverEntries(dirFd, directory.st_uid, *entries);
  unlinkat(dirFd, record.c_str(), 0);
  fsync(dirFd);
  return RecordState::recovered;
}

// Removes the temporary files of the running user's kind of lock in `dirFd`
// that no live run holds (a run holds its temporary files from their
// creation to their commit); one that cannot be tested goes only when older
// than kStaleTemporarySeconds. Regular files of the temporary names only,
// looked at and removed inside the directory without following a link.
void removeDeadTemporaries(int dirFd, const struct stat& directory) {
  const int scanFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scanFd < 0) return;
  DIR* scan = fdopendir(scanFd);
  if (scan == nullptr) {
    close(scanFd);
    return;
  }
  const time_t oldest = time(nullptr) - kStaleTemporarySeconds;
  while (const dirent* entry = readdir(scan)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name)) continue;
    const std::optional<struct stat> info = entryOf(dirFd, name);
    if (!info || !S_ISREG(info->st_mode) || !trustedOwner(info->st_uid, directory.st_uid)) continue;
    Fd fd(openChecked(dirFd, name, *info, O_RDONLY));
    bool dead = false;
    if (fd.fd >= 0) {
      for (;;) {
        if (flock(fd.fd, LOCK_EX | LOCK_NB) == 0) {
          dead = nameLeadsTo(dirFd, name, fd.fd);
          break;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) dead = info->st_mtime < oldest;  // no flock here
        break;
      }
    } else {
      dead = info->st_mtime < oldest;
    }
    if (dead) unlinkat(dirFd, name.c_str(), 0);
  }
  closedir(scan);
}

// What tryLock found.
constexpr int kLockHeld = -1;   // another run holds the lock
constexpr int kLookAgain = -2;  // the name changed (or was set aside): look again now

// The lock file of `lock`, open, trusted and held by us, or kLockHeld or
// kLookAgain. Whatever else stands under its name (and a lock of root's or
// the owner's that the running user cannot open, for the owner) is set
// aside: a fresh lock is exchanged into its place and the thing removed.
int tryLock(DirectoryLock& lock) {
  const std::string& name = lock.names.lock;
  std::optional<struct stat> info = entryOf(lock.dirFd, name);
  if (info && trustedFile(*info, lock.directory.st_uid)) {
    Fd fd(openChecked(lock.dirFd, name, *info, O_RDONLY));
    if (fd.fd < 0 && errno != EACCES) return kLookAgain;  // changed meanwhile
    if (fd.fd >= 0) {
      if (heldByAnother(fd.fd)) return kLockHeld;
      if (!nameLeadsTo(lock.dirFd, name, fd.fd)) return kLookAgain;  // set aside or removed meanwhile
      // Root's runs leave the lock with the directory's owner, whose runs
      // take it too.
      if (geteuid() == 0 && info->st_uid != lock.directory.st_uid &&
          fchown(fd.fd, lock.directory.st_uid, static_cast<gid_t>(-1)) != 0) {
        // Root's own lock then; the owner's next run sets it aside.
      }
      return fd.release();
    }
  }
  // Not there, or not ours to trust: a fresh lock takes the name (no signal
  // in between, which would leave its temporary name behind).
  SignalsHeld held;
  auto [temp, fd] = makeOwnFile(lock.dirFd, lock.directory, lock.shown);
  Fd fresh(fd);
  if (!info) {
    if (renameat2(lock.dirFd, temp.c_str(), lock.dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return kLookAgain;
    const int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      const int linked = linkat(lock.dirFd, temp.c_str(), lock.dirFd, name.c_str(), 0) == 0 ? 0 : errno;
      unlinkat(lock.dirFd, temp.c_str(), 0);
      if (linked != 0 && linked != EEXIST) failIn(lock.shown, name + ": " + systemErrorText(linked));
      return kLookAgain;
    }
    unlinkat(lock.dirFd, temp.c_str(), 0);
    if (err == EEXIST) return kLookAgain;
    failIn(lock.shown, name + ": " + systemErrorText(err));
  }
  if (renameat2(lock.dirFd, temp.c_str(), lock.dirFd, name.c_str(), RENAME_EXCHANGE) == 0) {
    removeEntry(lock.dirFd, temp);  // the thing that stood there
    return kLookAgain;
  }
  int err = errno;
  if (err == ENOENT) {  // gone meanwhile
    unlinkat(lock.dirFd, temp.c_str(), 0);
    return kLookAgain;
  }
  if ((err == EINVAL || err == ENOSYS) && renameat(lock.dirFd, temp.c_str(), lock.dirFd, name.c_str()) == 0)
    return kLookAgain;
  if (err == EINVAL || err == ENOSYS) err = errno;
  unlinkat(lock.dirFd, temp.c_str(), 0);
  failIn(lock.shown, name + " belongs to another user and cannot be set aside (" + systemErrorText(err) + ")");
}

}  // namespace

std::string temporaryName() {
  static std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
            (static_cast<std::uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15ull;
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = kTempPrefix;
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    name += kAlphabet[state % (sizeof kAlphabet - 1)];
  }
  return name;
}

bool isTemporaryName(std::string_view name) {
  if (name.size() != kTempNameLength || name.substr(0, sizeof kTempPrefix - 1) != kTempPrefix) return false;
  for (const char c : name.substr(sizeof kTempPrefix - 1))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

LockNames lockNamesFor(uid_t owner) {
  const uid_t self = geteuid();
  if (self == 0 || self == owner) return {kLockFileName, kCommitRecordName};
  const std::string uid = std::to_string(self);
  return {std::string(kLockFileName) + "." + uid, std::string(kCommitRecordName) + "." + uid};
}

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

DirectoryLock::~DirectoryLock() {
  removeCommitRecord(*this);
  if (lockFd >= 0) close(lockFd);
}

void takeDirectoryLock(DirectoryLock& lock, int dirFd, const struct stat& directory, const std::string& shown,
                       double deadline, int timeoutSeconds) {
  lock.dirFd = dirFd;
  lock.directory = directory;
  lock.shown = shown;
  lock.names = lockNamesFor(directory.st_uid);
  for (int lookedAgain = 0;;) {
    if (lock.lockFd < 0) {
      const int fd = tryLock(lock);
      if (fd >= 0) lock.lockFd = fd;
      if (fd == kLookAgain && ++lookedAgain < 100) continue;
    }
    if (lock.lockFd >= 0) {
      // Ours: a commit cut short is finished first. A record that a live run
      // holds means that run committed without our lock (someone removed it
      // under that run): we wait for it as for the lock.
      const RecordState record = recoverRecord(dirFd, directory, lock.names.record);
      if (record == RecordState::foreign)
        failIn(shown, lock.names.record + " belongs to another user and cannot be set aside");
      if (record != RecordState::heldByALiveRun) {
        removeDeadTemporaries(dirFd, directory);
        return;
      }
      close(lock.lockFd);
      lock.lockFd = -1;
    }
    if (monotonicSeconds() >= deadline)
      failIn(shown, "another run has held it for " + std::to_string(timeoutSeconds) + " s");
    lookedAgain = 0;
    const timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void writeCommitRecord(DirectoryLock& lock, std::span<const CommitEntry> entries) {
  auto made = makeOwnFile(lock.dirFd, lock.directory, lock.shown);
  const std::string temp = std::move(made.first);  // a plain variable: a lambda below takes it
  Fd record(made.second);
  const std::string text = recordText(entries);
  const auto fail = [&](int err) {
    unlinkat(lock.dirFd, temp.c_str(), 0);
    failIn(lock.shown, lock.names.record + ": " + systemErrorText(err));
  };
  if (const int err = writeAll(record.fd, text).error; err != 0) fail(err);
  if (fsync(record.fd) != 0) fail(errno);
  if (renameat2(lock.dirFd, temp.c_str(), lock.dirFd, lock.names.record.c_str(), RENAME_NOREPLACE) != 0) {
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      err = linkat(lock.dirFd, temp.c_str(), lock.dirFd, lock.names.record.c_str(), 0) == 0 ? 0 : errno;
      unlinkat(lock.dirFd, temp.c_str(), 0);
    }
    if (err == EEXIST) {
      unlinkat(lock.dirFd, temp.c_str(), 0);
      failIn(lock.shown, "another run is committing there");
    }
    if (err != 0) fail(err);
  }
  fsync(lock.dirFd);
  lock.recordFd = record.release();
}

void removeCommitRecord(DirectoryLock& lock) {
  if (lock.recordFd < 0) return;
  if (nameLeadsTo(lock.dirFd, lock.names.record, lock.recordFd)) unlinkat(lock.dirFd, lock.names.record.c_str(), 0);
  close(lock.recordFd);
  lock.recordFd = -1;
}

void finishCutShortCommit(int dirFd, const struct stat& directory) {
  const LockNames names = lockNamesFor(directory.st_uid);
  if (!entryOf(dirFd, names.record)) return;
  const std::optional<struct stat> info = entryOf(dirFd, names.lock);
  if (!info || !trustedFile(*info, directory.st_uid)) return;
  Fd fd(openChecked(dirFd, names.lock, *info, O_RDONLY));
  if (fd.fd < 0 || heldByAnother(fd.fd) || !nameLeadsTo(dirFd, names.lock, fd.fd)) return;
  recoverRecord(dirFd, directory, names.record);
}

}  // namespace base
