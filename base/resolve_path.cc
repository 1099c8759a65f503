#include "base/resolve_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/owned_fd.h"
#include "base/quoted_name.h"

namespace base {

namespace {

// Links followed before giving up with ELOOP, as the system does.
constexpr int kMaxLinks = 40;
constexpr std::size_t kLinkSize = 4096;

struct Failing {
  const std::string& prefix;
  [[noreturn]] void text(const std::string& reason) const {
    throw Failure(FailureKind::ioError, prefix + reason, reason);
  }
  [[noreturn]] void system(int err) const { text(systemErrorText(err)); }
};

// The components of `path` from the last to the first (empty ones left out),
// so that the next one to walk is at the back.
void pushComponents(std::vector<std::string>& rest, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

int openStart(const Failing& fail, bool absolute) {
  const int fd = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail.system(errno);
  return fd;
}

struct stat statOf(const Failing& fail, int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) fail.system(errno);
  return info;
}

// Set once openat2 turned out to be missing (an older kernel) or refused
// (a seccomp filter): openat from then on.
std::atomic<bool> noOpenat2{false};

}  // namespace

ResolvedPath::ResolvedPath(ResolvedPath&& other) noexcept
    : target(std::move(other.target)),
      dirFd(std::exchange(other.dirFd, -1)),
      base(std::move(other.base)),
      existing(other.existing),
      directory(other.directory) {}

ResolvedPath& ResolvedPath::operator=(ResolvedPath&& other) noexcept {
  if (this != &other) {
    if (dirFd >= 0) close(dirFd);
    target = std::move(other.target);
    dirFd = std::exchange(other.dirFd, -1);
    base = std::move(other.base);
    existing = other.existing;
    directory = other.directory;
  }
  return *this;
}

ResolvedPath::~ResolvedPath() {
  if (dirFd >= 0) close(dirFd);
}

int ResolvedPath::releaseDirectory() { return std::exchange(dirFd, -1); }

bool othersCanWrite(const struct stat& dir) { return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool trustedIn(uid_t owner, const struct stat& dir) {
  return !othersCanWrite(dir) || owner == geteuid() || owner == 0 || owner == dir.st_uid;
}

int openInDirectory(int dirFd, const std::string& name, int flags, mode_t mode) {
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // ENOSYS: an older kernel; EPERM: a seccomp filter that does not know
    // it; E2BIG, EINVAL: a kernel that takes it otherwise. The plain open
    // answers all of these (the same error where it was the file's).
    if (errno == ENOSYS) noOpenat2.store(true, std::memory_order_relaxed);
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL) return -1;
  }
  return openat(dirFd, name.c_str(), flags | O_NOFOLLOW, mode);
}

ResolvedPath resolvePath(const std::string& name, const std::string& failurePrefix) {
  const Failing fail{failurePrefix};
  if (name.empty()) fail.system(ENOENT);
  const bool absolute = name.front() == '/';
  bool mustBeDirectory = name.back() == '/';
  std::vector<std::string> rest;
  pushComponents(rest, name);
  OwnedFd dir(openStart(fail, absolute));
  std::string shown = absolute ? "/" : "";  // the directory reached, as formed
  int links = 0;
  ResolvedPath resolved;
  for (;;) {
    if (rest.empty()) {  // "/", or a link to "/"
      resolved.existing = statOf(fail, dir.fd);
      resolved.base.assign(1, '.');  // (assign: g++ 12 warns falsely on = ".")
      resolved.target = shown.empty() ? std::string(".") : shown;
      break;
    }
    const std::string part = std::move(rest.back());
    rest.pop_back();
    const bool last = rest.empty();
    // The entry itself, whatever it is: what is checked is what is used.
    OwnedFd entry(openInDirectory(dir.fd, part, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.fd < 0) {
      if (errno == ENOENT && last && !mustBeDirectory) {
        resolved.existing.reset();
        resolved.base = part;
        resolved.target = shown + part;
        break;
      }
      fail.system(errno);
    }
    const struct stat info = statOf(fail, entry.fd);
    if (S_ISLNK(info.st_mode)) {
      if (!trustedIn(info.st_uid, statOf(fail, dir.fd)))
        fail.text("symbolic link " + quotedName(shown + part) +
                  " in a directory others can write belongs to another user");
      if (++links > kMaxLinks) fail.system(ELOOP);
      std::string link(kLinkSize, '\0');
      const ssize_t size = readlinkat(entry.fd, "", link.data(), link.size());
      if (size < 0) fail.system(errno);
      if (static_cast<std::size_t>(size) >= link.size()) fail.system(ENAMETOOLONG);
      link.resize(static_cast<std::size_t>(size));
      if (link.empty()) fail.system(ENOENT);
      if (link.back() == '/' && last) mustBeDirectory = true;
      if (link.front() == '/') {
        dir = OwnedFd(openStart(fail, true));
        shown.assign(1, '/');  // (assign: g++ 12 warns falsely on = "/")
      }
      pushComponents(rest, link);
      continue;
    }
    if (last) {
      if (mustBeDirectory && !S_ISDIR(info.st_mode)) fail.system(ENOTDIR);
      resolved.existing = info;
      resolved.base = part;
      resolved.target = shown + part;
      break;
    }
    if (!S_ISDIR(info.st_mode)) fail.system(ENOTDIR);
    if (!trustedIn(info.st_uid, statOf(fail, dir.fd)))
      fail.text("directory " + quotedName(shown + part) + " in a directory others can write belongs to another user");
    dir = std::move(entry);
    shown += part + "/";
  }
  // The directory readable where it can be (for a sync), else as found.
  OwnedFd readable(openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.fd >= 0) dir = std::move(readable);
  resolved.directory = statOf(fail, dir.fd);
  resolved.dirFd = dir.release();
  return resolved;
}

int openResolvedDirectory(const ResolvedPath& path, const std::string& failurePrefix) {
  const Failing fail{failurePrefix};
  if (!path.existing) fail.system(ENOENT);
  if (!S_ISDIR(path.existing->st_mode)) fail.system(ENOTDIR);
  OwnedFd dir(openInDirectory(path.dirFd, path.base, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) fail.system(errno);
  if (!trustedIn(statOf(fail, dir.fd).st_uid, path.directory))
    fail.text("directory " + quotedName(path.target) + " in a directory others can write belongs to another user");
  return dir.release();
}

}  // namespace base
