#include "app/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace app {

// A closed stdin, stdout or stderr would hand its number to the next file
// opened, and text meant for stdout would land in a bulletin.
void ensureStandardStreams(bool writesFail) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = open("/dev/null", writesFail ? O_RDONLY : O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

}  // namespace app
