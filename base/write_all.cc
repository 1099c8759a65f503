/*
 * Loops over write(2), advancing by the count each call accepts.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace base {

WriteResult writeAll(int fd, std::string_view bytes) noexcept {
  WriteResult result;
  while (result.written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + result.written, bytes.size() - result.written);
    if (n > 0) {
      result.written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // errno is meaningful only after -1; a return of 0 sets none, hence EIO.
      result.error = n < 0 ? errno : EIO;
      break;
    }
  }
  return result;
}

}  // namespace base
