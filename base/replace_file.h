#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

// A file being written under a temporary name in the directory where it will
// stand; `commitReplaceFile` or `commitFiles` puts it in place of its name.
// Destroyed (or the process ended by a signal) before that, the temporary
// file is removed and an existing file of the name stays as it was.
//
// The name may be a symbolic link (a chain of them): its final target is
// replaced and the links stay. A link is followed only where the kernel's
// protected-symlinks rule would follow it: in a directory that is sticky and
// writable by all, only a link owned by the user running the tool or by the
// directory's owner. Only a regular file (or a name not yet there) is
// replaced, never a directory, device, FIFO or socket. The target's directory
// is opened once and every later step works inside it, so a directory or
// link swapped in the path during the run cannot redirect the replacement.
struct ReplaceFile {
  std::string name;      // the name as formed, e.g. "BULLET1.BBS"
  std::string target;    // the path of the file replaced (a symlink's final target)
  int dirFd = -1;        // the target's directory
  std::string targetBase;  // the target's name inside dirFd
  std::string tempName;  // the temporary file's name inside dirFd; "" once gone
  int fd = -1;
  std::string buffer;    // bytes not yet written
  int cleanupSlot = -1;  // its entry in the table the signal handlers unlink
  ReplaceFile() = default;
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;
  ~ReplaceFile();
};

// The length of every temporary name (".hourbar." and six letters or
// digits), whatever the file's own name: any name the directory takes works.
inline constexpr std::size_t kTempNameLength = 15;

// Creates the temporary file for `name` with mode 0600 and O_EXCL, then gives
// it the final owner (the old file's, where the system lets us) and mode (the
// old file's bits, else 0666 less the umask) before any byte is written;
// "Cannot create NAME: REASON" on failure (a link not to be followed, a
// target that is not a regular file, a system error), touching nothing.
void createReplaceFile(ReplaceFile& file, const std::string& name);

// Appends bytes; "Cannot write NAME: REASON" when a write fails.
void appendBytes(ReplaceFile& file, std::string_view bytes);

// Writes what is buffered and syncs the file to disk, so that the commit
// cannot fail for lack of space; "Cannot write NAME: REASON".
void finishReplaceFile(ReplaceFile& file);

// Puts every finished file of `files` in place of its target, all or
// nothing: afterwards either every target is the new file or every target is
// the old one (or still absent), whatever fails or arrives in between.
//  - Runs that commit into the same directory take turns on an advisory lock
//    on the directory itself (flock; no lock file is left behind).
//  - Every signal that would end or stop the run is held from the first
//    replacement to the end of the last; it takes effect after the commit.
//  - Each target is checked again under the lock (a regular file or absent)
//    and replaced with renameat2 RENAME_EXCHANGE, so the file swapped out can
//    be compared (device and inode) with the one checked and swapped back;
//    where the file system has no exchange, a hard link of the old file is
//    kept aside for the way back (and where it has no hard links either, the
//    plain rename of that file cannot be undone).
//  - A failure puts back every file already replaced, then throws
//    "Cannot write NAME: REASON" for the file that failed.
// The old files are removed and the directories synced afterwards.
void commitFiles(std::span<ReplaceFile* const> files);

// commitFiles for one file.
void commitReplaceFile(ReplaceFile& file);

// For tests only: when set, called inside commitFiles with the signals held,
// after file number `replaced` (from 1) of the group has been put in place.
inline void (*commitStepHook)(int replaced) = nullptr;

}  // namespace base
