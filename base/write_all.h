#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// What writeAll did: the bytes written, and 0 or the errno of the write that
// stopped it.
struct WriteResult {
  std::size_t written = 0;
  int error = 0;
};

// Writes every byte of `bytes` to `fd`, going on after a partial write and
// after a signal interrupted the write (EINTR), and stops at the first other
// error (EAGAIN included; a write that takes nothing counts as EIO);
// async-signal-safe.
WriteResult writeAll(int fd, std::string_view bytes) noexcept;

}  // namespace base
