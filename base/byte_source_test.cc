/*
 * Checks the order in which a source hands out its bytes, how it treats offsets and limits, and
 * how it tells an end from a failure. The in-memory cases are a table read at several block sizes;
 * the file cases use temporary files, unlinked early so that only the descriptor keeps them. Reads
 * mostly go through readAll, which drains a copy of the source, while the shrinking cases call
 * readBytes on the source itself to look at its `shrank` afterwards.
 */
#include "base/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace base {
namespace {

// All of `source`, read `step` bytes at a time.
std::string readAll(ByteSource source, std::size_t step) {
  // As the source is a copy, the caller's head and offset stay put and the same source can be read
  // again; a descriptor's file position is shared, so a standing file does move.
  std::string all;
  std::vector<char> block(step);
  for (;;) {
    const std::optional<std::size_t> n = readBytes(source, block.data(), step);
    EXPECT_TRUE(n);
    if (!n || *n == 0) return all;
    all.append(block.data(), *n);
  }
}

TEST(ByteSource, HandsOutTheHeadThenTheBytesUpToTheLimit) {
  struct Case {
    std::string_view head, bytes;
    std::uint64_t offset, limit;
    std::string_view want;
  };
  // The limit and offset leave the head out: head "xy" with offset 1 and limit 3 gives "xy", then
  // bytes 1 and 2, "bc". An offset of 9 in six bytes is simply the end.
  for (const Case& c : std::vector<Case>{{"", "abcdef", 0, UINT64_MAX, "abcdef"},
                                         {"xy", "abcdef", 0, UINT64_MAX, "xyabcdef"},
                                         {"", "abcdef", 2, UINT64_MAX, "cdef"},
                                         {"", "abcdef", 2, 4, "cd"},
                                         {"xy", "abcdef", 1, 3, "xybc"},
                                         {"", "abcdef", 6, UINT64_MAX, ""},
                                         {"", "abcdef", 9, UINT64_MAX, ""},
                                         {"", "abcdef", 0, 0, ""},
                                         {"xy", "", 0, UINT64_MAX, "xy"}}) {
    ByteSource source;
    source.head = c.head;
    source.bytes = c.bytes;
    source.offset = c.offset;
    source.limit = c.limit;
    // Step 3 makes the two-byte head a short read, and 64 asks for more than any case holds.
    for (const std::size_t step : {1, 3, 64})
      EXPECT_EQ(readAll(source, step), c.want) << c.head << "|" << c.bytes << " from " << c.offset << " step " << step;
  }
}

TEST(ByteSource, ReadsAFileWhereItStandsOrAtTheOffset) {
  char path[] = "/tmp/byte_source_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  // Starting at 4 means the source counts 6 bytes read of a file of 10, which must not pass for a
  // cut.
  ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);

  ByteSource standing;
  standing.fd = fd;
  standing.head = "h";
  EXPECT_EQ(readAll(standing, 4), "h456789");

  ByteSource positioned;
  positioned.fd = fd;
  positioned.positioned = true;
  positioned.offset = 2;
  positioned.limit = 7;
  EXPECT_EQ(readAll(positioned, 4), "23456");
  // The standing read above left the file at its end, 10.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10) << "pread leaves the file where it stands";

  positioned.offset = 0;
  positioned.limit = UINT64_MAX;
  // readUpTo moves this source itself, so the second call goes on at offset 6 and returns the four
  // bytes left, not 60.
  EXPECT_EQ(readUpTo(positioned, 6), "012345");
  EXPECT_EQ(readUpTo(positioned, 60), "6789");
  ::close(fd);
}

TEST(ByteSource, GivesNothingOnAReadErrorWithErrnoSet) {
  // A directory can be opened for reading, but reading it fails with EISDIR, which gives a read
  // error on demand.
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  char out[8];
  ByteSource source;
  source.fd = fd;
  errno = 0;
  EXPECT_FALSE(readBytes(source, out, sizeof out));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(readUpTo(source, 8));
  EXPECT_FALSE(readFile(fd, out, sizeof out, 0));
  ::close(fd);
}

// A regular file cut while it is read: the read that meets its end fails
// with `shrank` set, whether it reads where the file stands or at offsets,
// when the cut falls before, at or after the offset reached (but before the
// size the file had); a file that grows, or a pipe, reads to its end.
TEST(ByteSource, AFileThatShrinksWhileItIsReadFails) {
  struct Case {
    const char* what;
    off_t cutTo;  // -1: 20 bytes appended instead
    bool shrank;
  };
  // Each case has read 40 of 100 bytes before the file changes. Cut to 70, it still gives 30
  // bytes, then ends at 70, below 100; cut to 10, the next read at 40 finds the end at once.
  for (const Case& c : std::vector<Case>{{"cut to nothing", 0, true},
                                         {"cut before the offset reached", 10, true},
                                         {"cut at the offset reached", 40, true},
                                         {"cut after the offset reached", 70, true},
                                         {"cut to its own size", 100, false},
                                         {"grown", -1, false}}) {
    for (const bool positioned : {false, true}) {
      const std::string what = std::string(c.what) + (positioned ? ", at offsets" : ", where it stands");
      char path[] = "/tmp/byte_source_XXXXXX";
      const int fd = ::mkstemp(path);
      ASSERT_GE(fd, 0);
      const std::string bytes(100, 'x');
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), 100);
      ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
      ByteSource source;
      source.fd = fd;
      source.positioned = positioned;
      char block[40];
      // This read must come before the change, as it is the one that notes the starting size of
      // 100.
      ASSERT_EQ(readBytes(source, block, sizeof block), std::optional<std::size_t>(40)) << what;
      if (c.cutTo >= 0) {
        // Cut by name, so the file can be unlinked only after this.
        ASSERT_EQ(::truncate(path, c.cutTo), 0);
      } else {
        // A descriptor of its own keeps the append from moving the position that `fd` reads from.
        const int writer = ::open(path, O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(writer, bytes.data(), 20), 20);
        ::close(writer);
      }
      ::unlink(path);
      std::optional<std::size_t> n;
      std::size_t total = 40;
      while ((n = readBytes(source, block, sizeof block)) && *n > 0) total += *n;
      EXPECT_EQ(!n, c.shrank) << what << ", " << total << " bytes read";
      EXPECT_EQ(source.shrank, c.shrank) << what;
      if (!c.shrank) {
        // The total includes the first 40 bytes, so a grown file gives 100 + 20.
        EXPECT_EQ(total, c.cutTo >= 0 ? 100u : 120u) << what;
      }
      ::close(fd);
    }
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The writing end is closed before the reading starts; while it stayed open, the read after
  // "abc" would wait instead of returning 0.
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  ::close(ends[1]);
  // A pipe is no regular file, so no starting size is noted and its end is taken as it comes.
  ByteSource pipe;
  pipe.fd = ends[0];
  EXPECT_EQ(readAll(pipe, 2), "abc");
  ::close(ends[0]);
}

}  // namespace
}  // namespace base
