#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace base {

// The names the tool keeps for itself in a directory it writes into, the
// lock its runs take turns on there, the record of a commit in progress and
// the recovery of a commit that a run killed outright left half done
// (doc/locking.md).
//
// A run belongs to one of two kinds of lock in a directory: runs of root and
// of the directory's owner take turns on kLockFileName (a file of the
// directory's owner that nobody else can open); runs of any other user take
// turns on a lock of their own user, ".hourbar.lock.UID". Anything else
// found under a lock's or record's name (another user's file, a link, a
// FIFO, a directory, a hard link, a file others can open) is set aside,
// never opened, and never waited for.

// The length of every temporary name (".hourbar." and six letters or
// digits), whatever the file's own name: any name the directory takes works.
inline constexpr std::size_t kTempNameLength = 15;

// The lock file of root's runs and the directory owner's runs; created there
// by the first commit (mode 0600, given to the directory's owner) and left.
inline constexpr char kLockFileName[] = ".hourbar.lock";

// Their commit record: there only while one of them commits.
inline constexpr char kCommitRecordName[] = ".hourbar.commit";

// How long a commit waits for another run's lock by default.
inline constexpr int kDefaultLockTimeoutSeconds = 60;

// A temporary file that cannot be tested for a live run (one the running
// user cannot open, or on a file system without flock) is removed only when
// older than this.
inline constexpr long kStaleTemporarySeconds = 24 * 60 * 60;

// A fresh temporary name: ".hourbar." and six letters or digits that differ
// from call to call and process to process.
std::string temporaryName();

// Whether `name` is a temporary name (".hourbar." and six letters or digits).
bool isTemporaryName(std::string_view name);

// The lock file and commit record the running user's runs take in a
// directory owned by `owner`.
struct LockNames {
  std::string lock;    // kLockFileName or ".hourbar.lock.UID"
  std::string record;  // kCommitRecordName or ".hourbar.commit.UID"
};
LockNames lockNamesFor(uid_t owner);

// One file of a commit as its record keeps it.
struct CommitEntry {
  std::string targetBase;  // the name replaced, inside the directory
  std::string tempName;    // the temporary name the new file waits under
  std::string asideName;   // where a hard link of the old file is kept when the file system cannot exchange
  dev_t device = 0;        // the new file
  ino_t inode = 0;
  bool replacesOld = true;  // whether a file stood under the name when the commit began
};

// A directory's lock, held while this lives (its descriptors closed when it
// goes), with the record of the commit once written.
struct DirectoryLock {
  int dirFd = -1;  // borrowed: the directory, open
  struct stat directory {};
  std::string shown;  // the directory as a message shows it
  LockNames names;
  int lockFd = -1;
  int recordFd = -1;  // our record, held, while it stands
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();
};

// The monotonic clock in seconds, for the deadline of takeDirectoryLock.
double monotonicSeconds();

// Takes the running user's lock of the directory `dirFd` (`directory` its
// stat, `shown` its name in messages), waiting for other runs until
// `deadline`; then finishes (or undoes) a commit whose run was killed
// outright, and removes the temporary files no live run holds. Sets aside
// whatever another user put under the lock's or record's name; "Cannot write
// DIR: another run has held it for N s" (N being `timeoutSeconds`) past the
// deadline, "Cannot write DIR: REASON" on other failures.
void takeDirectoryLock(DirectoryLock& lock, int dirFd, const struct stat& directory, const std::string& shown,
                       double deadline, int timeoutSeconds);

// Writes the record of the commit of `entries` into the locked directory,
// complete and synced before it stands under its name, and holds it; "Cannot
// write DIR: REASON" when it cannot, or when another run's record stands
// there.
void writeCommitRecord(DirectoryLock& lock, std::span<const CommitEntry> entries);

// Removes the record written by writeCommitRecord (its commit done or
// undone; the caller syncs the directory); nothing when there is none.
void removeCommitRecord(DirectoryLock& lock);

// Where no run holds the running user's lock of `dirFd` now, finishes (or
// undoes) a commit that a run killed outright left there; never waits, never
// fails, changes nothing otherwise.
void finishCutShortCommit(int dirFd, const struct stat& directory);

}  // namespace base
