#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace base {

// A name resolved under the rule for directories others can write (see
// resolvePath): the directory its last component stands in, held open, and
// that component's name there. Every later step (a test of the file's kind,
// an open, a rename) goes through `dirFd`, never through the name again.
struct ResolvedPath {
  std::string target;  // the path reached, as formed from the links followed ("display/BULLET1.BBS")
  int dirFd = -1;      // the last component's directory: readable where it can be, else O_PATH; closed with this
  std::string base;    // the last component inside dirFd (".", ".." or a name without slash)
  std::optional<struct stat> existing;  // that component as found (never a link); nothing when it is not there
  struct stat directory {};             // the directory dirFd
  ResolvedPath() = default;
  ResolvedPath(ResolvedPath&& other) noexcept;
  ResolvedPath& operator=(ResolvedPath&& other) noexcept;
  ResolvedPath(const ResolvedPath&) = delete;
  ResolvedPath& operator=(const ResolvedPath&) = delete;
  ~ResolvedPath();
  // Hands dirFd over to the caller, who closes it.
  int releaseDirectory();
};

// Whether others than the directory's owner can write the directory `dir`
// (group- or world-writable, sticky or not).
bool othersCanWrite(const struct stat& dir);

// Whether an entry belonging to `owner` in the directory `dir` may be
// followed or entered: always where no other user can write `dir`, else only
// when it belongs to the running user, to root or to the directory's owner.
bool trustedIn(uid_t owner, const struct stat& dir);

// Follows `name` one component at a time, creating nothing: each directory
// opened from the one before without following a link, each symbolic link
// read by the tool itself (at most 40); a link or a directory that stands in
// a directory others can write is followed or entered only when trustedIn
// says so. A name ending in '/' must end in a directory. The last component
// may be absent. Failures are input/output failures "PREFIXREASON" with the
// reason as their detail, `failurePrefix` being e.g. "Cannot create NAME: ";
// the rule's reasons read "symbolic link LINK in a directory others can
// write belongs to another user" and "directory DIR in a directory others
// can write belongs to another user".
ResolvedPath resolvePath(const std::string& name, const std::string& failurePrefix);

// Opens the one component `name` inside `dirFd` without following a link or
// a magic link (openat2 with RESOLVE_NO_SYMLINKS and RESOLVE_NO_MAGICLINKS
// where the kernel has it, else openat with O_NOFOLLOW); a descriptor, or -1
// with errno set.
int openInDirectory(int dirFd, const std::string& name, int flags, mode_t mode = 0);

// Opens the directory a resolved name ends in for reading its entries, under
// the same rule as resolvePath's directories; "PREFIXREASON" on failure (not
// there, not a directory, another user's in a directory others can write).
int openResolvedDirectory(const ResolvedPath& path, const std::string& failurePrefix);

}  // namespace base
