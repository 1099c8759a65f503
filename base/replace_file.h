#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/directory_lock.h"
#include "base/resolve_path.h"

namespace base {

// A file being written under a temporary name in the directory where it will
// stand; `commitReplaceFile` or `commitFiles` puts it in place of its name.
// Destroyed (or the process ended by a signal) before that, the temporary
// file is removed and an existing file of the name stays as it was.
//
// The name is resolved once, by resolvePath (base/resolve_path.h): each
// directory opened from the one before without following a link, each
// symbolic link read and followed by the tool itself: its final target is
// replaced and the links stay. A link or a directory that stands in a
// directory others can write (group- or world-writable, sticky or not) is
// followed or entered only when it belongs to the user running the tool, to
// root or to the directory's owner (the kernel's protected-symlinks rule, and
// logrotate's, extended to group-writable directories and to the directories
// along the path). Only a regular file (or a name not yet there) is
// replaced, never a directory, device, FIFO or socket, and never a file whose
// name begins with ".hourbar." (the lock and temporary files). The target's
// directory is held open and every later step works inside it, so a
// directory or link swapped in the path during the run cannot redirect the
// replacement.
struct ReplaceFile {
  std::string name;        // the name as formed, e.g. "BULLET1.BBS"
  std::string target;      // the path of the file replaced (a symlink's final target), as formed from the links
  int dirFd = -1;          // the target's directory
  std::string targetBase;  // the target's name inside dirFd
  std::optional<struct stat> existing;  // the target as found when resolved; nothing when it was not there
  struct stat directory {};             // the target's directory
  std::string tempName;                 // the temporary file's name inside dirFd; "" once gone
  int fd = -1;
  // the temporary file held (flock) until it is committed or gone, so that no run takes it for dead
  int holdFd = -1;
  std::string buffer;    // bytes not yet written
  int cleanupSlot = -1;  // its entry in the table the signal handlers unlink
  ReplaceFile() = default;
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;
  ~ReplaceFile();
};

// Whether `name` begins with ".hourbar.", as the lock files, the commit
// records and the temporary files do: no output is ever given such a name.
bool isToolFileName(std::string_view name);

// Resolves `name` as an output by resolvePath, creating nothing; "Cannot
// create NAME: REASON" on failure (an empty name, one ending in '/', a link
// or directory not to be followed, a system error).
ResolvedPath resolveOutputPath(const std::string& name);

// Takes `where` (resolveOutputPath(name)) as the file `file` will replace;
// "Cannot create NAME: REASON" when it is not a regular file or a name not
// yet there, or its name begins with ".hourbar.".
void resolveReplaceFile(ReplaceFile& file, const std::string& name, ResolvedPath where);

// resolveOutputPath, then the above.
void resolveReplaceFile(ReplaceFile& file, const std::string& name);

// Finishes first a commit into the file's directory that a run killed
// outright left half done (where no run holds the directory's lock now);
// then creates the temporary file of a resolved `file` with mode 0600 and
// O_EXCL, held (flock) until it is committed or removed, and gives it its
// final owner and mode before any byte is written: the old file's owner and
// group (where the system lets us) and permission bits without set-id and
// sticky bits when the old file belongs to the running user, root or the
// directory's owner, or no other user can write the directory; else, as for
// a new file, ours and 0666 less the umask. "Cannot create NAME: REASON" on
// failure.
void createTemporaryFile(ReplaceFile& file);

// resolveReplaceFile, then createTemporaryFile.
void createReplaceFile(ReplaceFile& file, const std::string& name);

// A file as the system knows it, whatever names lead to it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// The open file `fd`; nothing when it cannot be looked at.
std::optional<FileId> fileIdOf(int fd);

// The file `path` leads to (its links followed); nothing when there is none.
std::optional<FileId> fileIdOfPath(const std::string& path);

// Whether replacing the resolved `file` would replace the file `other`.
bool replacesFile(const ReplaceFile& file, FileId other);

// Whether two resolved files end in the same file: the same device and inode,
// or for names not yet there the same directory and name.
bool sameTarget(const ReplaceFile& a, const ReplaceFile& b);

// Appends bytes; "Cannot write NAME: REASON" when a write fails.
void appendBytes(ReplaceFile& file, std::string_view bytes);

// Writes what is buffered and syncs the file to disk, so that the commit
// cannot fail for lack of space; "Cannot write NAME: REASON".
void finishReplaceFile(ReplaceFile& file);

// Puts every finished file of `files` in place of its target, all or
// nothing: afterwards either every target is the new file or every target is
// the old one (or still absent), whatever fails or arrives in between, a
// signal that can be caught included (doc/locking.md).
//  - Runs that commit into the same directory take turns on the directory's
//    lock (takeDirectoryLock: root's and the owner's runs on kLockFileName,
//    another user's on a lock of their own; whatever another user puts
//    under those names is set aside, never waited for). A lock still held
//    after `lockTimeoutSeconds` fails with "Cannot write DIR: another run
//    has held it for N s", nothing replaced. Under the lock a commit that a
//    run killed outright left half done is finished first, and temporary
//    files no live run holds are removed.
//  - Every signal that would end or stop the run is held from the commit
//    record to the end of the last replacement; it takes effect after the
//    commit.
//  - Before the first replacement each directory gets the commit's record
//    (its files, their temporary names, the new files' identities), synced,
//    so that after SIGKILL, a crash or a power cut the next run into that
//    directory finishes the commit (or undoes it) before anything else; it
//    goes when the commit is done.
//  - Each target is checked again under the lock (a regular file or absent)
//    and replaced with renameat2 RENAME_EXCHANGE, so the file swapped out can
//    be compared (device and inode) with the one checked and swapped back;
//    where the file system has no exchange, a hard link of the old file is
//    kept aside for the way back (and where it has no hard links either, the
//    plain rename of that file cannot be undone).
//  - A failure puts back every file already replaced, then throws
//    "Cannot write NAME: REASON" for the file that failed.
// The old files are removed and the directories synced afterwards.
void commitFiles(std::span<ReplaceFile* const> files, int lockTimeoutSeconds = kDefaultLockTimeoutSeconds);

// commitFiles for one file.
void commitReplaceFile(ReplaceFile& file);

// For tests only: when set, called inside commitFiles with the signals held:
// with 0 once the commit records are written, with `replaced` after file
// number `replaced` (from 1) of the group has been put in place, and with the
// group's size + 1 once the old files are removed (the records still there).
inline void (*commitStepHook)(int replaced) = nullptr;

}  // namespace base
