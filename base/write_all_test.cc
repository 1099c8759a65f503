/*
 * Exercises writeAll on real pipes: a complete write, a partial one and a failed one.
 */
#include "base/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

// Closes both ends on scope exit; an end set to -1 is skipped.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};

TEST(WriteAll, WritesEveryByteOrSaysHowFarItGot) {
  {
    Pipe p;
    const WriteResult result = writeAll(p.fds[1], "hello");
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.written, 5u);
    char back[8] = {};
    EXPECT_EQ(read(p.fds[0], back, sizeof back), 5);
    EXPECT_EQ(std::string(back), "hello");
  }
  {  // a full non-blocking pipe: the bytes that went in, then EAGAIN
    Pipe p;
    fcntl(p.fds[1], F_SETFL, O_NONBLOCK);
    // 1 MiB exceeds a pipe's default capacity and nothing reads, so the write must stop partway.
    const std::string big(1 << 20, 'x');
    const WriteResult result = writeAll(p.fds[1], big);
    EXPECT_EQ(result.error, EAGAIN);
    EXPECT_GT(result.written, 0u);
    EXPECT_LT(result.written, big.size());
  }
  {  // no reader: EPIPE, nothing written
    Pipe p;
    close(p.fds[0]);
    // Keeps the destructor from closing the same descriptor twice.
    p.fds[0] = -1;
    // SIGPIPE's default action would end the process before write could return EPIPE.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    const WriteResult result = writeAll(p.fds[1], "x");
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(result.error, EPIPE);
    EXPECT_EQ(result.written, 0u);
  }
}

}  // namespace
}  // namespace base
