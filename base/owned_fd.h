#pragma once

#include <unistd.h>

#include <utility>

namespace base {

// A file descriptor owned alone: closed when it is destroyed or given
// another (the old one at once), handed on by moving, let go by release.
struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  // The descriptor, no longer closed by this.
  int release() { return std::exchange(fd, -1); }
};

}  // namespace base
