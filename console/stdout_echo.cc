/*
 * Collects echoed text in a buffer and writes it out in large pieces, choosing the way to write
 * from the kind of file behind the descriptor. echoBytes fills the buffer and flushEcho empties it
 * through writeGuarded, which does the waiting and the writing. Once a write fails or stalls, the
 * broken flag makes later writes return at once, so output is lost but the caller goes on.
 */
#include "console/stdout_echo.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "base/write_all.h"

namespace console {

namespace {

constexpr std::size_t kEchoBufferSize = 64 * 1024;

// Waits until `fd` takes more bytes; false when it does not within the
// stall timeout or reports an error.
bool waitWritable(int fd, int timeoutMs) {
  struct pollfd entry {};
  entry.fd = fd;
  entry.events = POLLOUT;
  const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1'000'000;
  for (;;) {
    // An interrupted poll comes back here and waits only for the time left, so repeated signals
    // cannot extend the deadline.
    const std::int64_t leftMs = (deadline - nowNs()) / 1'000'000;
    if (leftMs <= 0) return false;
    const int ready = poll(&entry, 1, static_cast<int>(leftMs));
    // An error or hang-up also counts as ready; the write that follows then gets the actual error.
    if (ready > 0) return (entry.revents & POLLNVAL) == 0;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::int64_t nowNs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void openStdoutEcho(StdoutEcho& echo, int fd) {
  echo.fd = fd;
  echo.broken = false;
  echo.buffer.reserve(kEchoBufferSize);
  struct stat info {};
  if (fstat(fd, &info) == 0) setOutputKind(echo, info.st_mode);
}

void setOutputKind(StdoutEcho& echo, mode_t mode) {
  echo.regularFile = S_ISREG(mode) || S_ISBLK(mode);
  echo.socket = S_ISSOCK(mode);
  echo.characterDevice = S_ISCHR(mode);
}

void writeGuarded(StdoutEcho& echo, std::string_view bytes) {
  if (echo.fd < 0 || echo.broken) return;
  if (echo.regularFile) {
    if (base::writeAll(echo.fd, bytes).error != 0) echo.broken = true;
    return;
  }
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    ssize_t n;
    if (echo.socket) {
      // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
      n = send(echo.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      // A pipe that reports room takes PIPE_BUF bytes without blocking; a
      // character device that is not a terminal (/dev/null above all) takes
      // the whole buffer.
      if (!waitWritable(echo.fd, echo.stallTimeoutMs)) {
        echo.broken = true;
        return;
      }
      const std::size_t most = echo.characterDevice ? size : PIPE_BUF;
      n = write(echo.fd, data, size < most ? size : most);
    }
    if (n > 0) {
      // A partial write moves on, and the next wait gets the full timeout again.
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable(echo.fd, echo.stallTimeoutMs)) {
      continue;
    } else {
      echo.broken = true;
      return;
    }
  }
}

void flushEcho(StdoutEcho& echo) {
  if (echo.buffer.empty()) return;
  writeGuarded(echo, echo.buffer);
  // Cleared even if the write failed, so a broken echo does not pile up bytes.
  echo.buffer.clear();
}

void echoBytes(StdoutEcho& echo, std::string_view bytes) {
  // With 65,000 bytes held, 1,000 more would pass 65,536: the 65,000 are written and the 1,000
  // start the buffer anew.
  if (echo.buffer.size() + bytes.size() > kEchoBufferSize) {
    flushEcho(echo);
    if (bytes.size() > kEchoBufferSize) {
      writeGuarded(echo, bytes);
      return;
    }
  }
  echo.buffer.append(bytes);
}

}  // namespace console
