// A log being read as one thing: its opening and its folder's listing, the
// bytes it hands its reader (head, then file, from where it starts to where
// its complete lines end), and a reading that goes on where it stopped.
#include "base/log_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/failure.h"
#include "testing/files.h"

namespace base {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// Everything `input` hands its reader now.
std::string handedOut(const LogInput& input) {
  ByteSource source = byteSource(input);
  const std::optional<std::string> bytes = readUpTo(source, 1 << 20);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

LogInput opened(const std::string& path) {
  LogInput input;
  input.file = openLog(path.c_str(), {"'log'", false});
  input.shown = "log";
  return input;
}

TEST(LogInput, TheByteOrderMarkRule) {
  const struct {
    std::string bytes;
    std::string without;
  } cases[] = {
      {"\xEF\xBB\xBFJOHN", "JOHN"},
      {"JOHN", "JOHN"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xEF\xBB"},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutByteOrderMark(c.bytes), c.without) << c.bytes;
}

// The end of the last complete line, by each log's line ends, from a start.
TEST(LogInput, EndOfCompleteLines) {
  const struct {
    std::string bytes;
    std::uint64_t start;
    LineEnds ends;
    std::uint64_t end;
  } cases[] = {
      {"", 0, LineEnds::lf, 0},
      {"a\nb", 0, LineEnds::lf, 2},
      {"a\nb\n", 0, LineEnds::lf, 4},
      {"a\nb\r", 0, LineEnds::lf, 2},           // a CR alone ends no board log's line
      {"a\nb\r", 0, LineEnds::crLfOrCtrlZ, 4},  // it ends a callers log's
      {"a\r\nb\x1a", 0, LineEnds::crLfOrCtrlZ, 5},
      {"unfinished", 0, LineEnds::lf, 0},
      {"a\nb\nc", 4, LineEnds::lf, 4},  // nothing complete after the start
      {std::string(10000, 'x') + "\n" + std::string(9000, 'y'), 0, LineEnds::lf, 10001},  // over blocks
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("log"), c.bytes);
    const LogInput input = opened(dir.file("log"));
    EXPECT_EQ(endOfCompleteLines(input.file.fd, c.start, c.ends, "log").value_or(~0ull), c.end)
        << c.bytes.substr(0, 20);
  }
  // No regular file: nothing.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_FALSE(endOfCompleteLines(pipeFds[0], 0, LineEnds::lf, "pipe"));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// A one-shot reading hands out the head, then the file to its end, a last
// line without its line end too; a reading that goes on holds that line back
// and hands it out, once, when its line end has come.
TEST(LogInput, AReadingThatGoesOnStartsWhereTheLastStopped) {
  TempDir dir;
  const std::string path = dir.file("log");
  writeFile(path, "one\ntwo\nthr");

  LogInput once = opened(path);
  once.head = readHead(once.file.fd, 5, "log");
  EXPECT_EQ(once.head, "one\nt");
  EXPECT_EQ(handedOut(once), "one\ntwo\nthr");

  LogInput input = opened(path);
  input.head = readHead(input.file.fd, 5, "log");
  ASSERT_TRUE(holdBackUnfinishedLine(input, LineEnds::lf));
  EXPECT_TRUE(input.head.empty());
  EXPECT_EQ(input.start, 0u);
  EXPECT_EQ(input.end.value_or(0), 8u);
  EXPECT_EQ(handedOut(input), "one\ntwo\n");

  writeFile(path, "one\ntwo\nthree\nfou");  // the log grows
  readOnFromEnd(input, LineEnds::lf);
  EXPECT_EQ(input.start, 8u);
  EXPECT_EQ(input.end.value_or(0), 14u);
  EXPECT_EQ(handedOut(input), "three\n");
  readOnFromEnd(input, LineEnds::lf);  // nothing complete since
  EXPECT_EQ(handedOut(input), "");
  writeFile(path, "one\ntwo\nthree\nfour\n");
  readOnFromEnd(input, LineEnds::lf);
  EXPECT_EQ(handedOut(input), "four\n");

  // A pipe is read whole, as a one-shot reading.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  LogInput piped;
  piped.file = LogFile(pipeFds[0]);
  EXPECT_FALSE(holdBackUnfinishedLine(piped, LineEnds::lf));
  EXPECT_FALSE(piped.positioned);
  ::close(pipeFds[1]);
}

// A folder's entries in byte order, from its descriptor; its files opened
// without following a link, only regular files kept open.
TEST(LogInput, FolderListingAndItsFiles) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("logs").c_str(), 0700), 0);
  writeFile(dir.file("logs/b.log"), "b\n");
  writeFile(dir.file("logs/B.log"), "B\n");
  writeFile(dir.file("logs/a.log"), "a\n");
  ASSERT_EQ(::symlink("a.log", dir.file("logs/link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("logs/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("logs/sub").c_str(), 0700), 0);
  const FolderListing listing = listFolder("logs", resolvePath(dir.file("logs"), "'logs': "));
  EXPECT_EQ(listing.names, (std::vector<std::string>{"B.log", "a.log", "b.log", "fifo", "link", "sub"}));
  const struct {
    std::string name;
    bool open;
    std::string why;
  } cases[] = {
      {"a.log", true, ""},
      {"link", false, "a symbolic link"},
      {"fifo", false, "not a regular file"},
      {"sub", false, "a folder (not entered)"},
      {"gone", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const FolderFile file = openFolderFile(listing.folder.fd, c.name);
    EXPECT_EQ(file.file.fd >= 0, c.open) << c.name;
    EXPECT_EQ(file.why, c.why) << c.name;
  }
  try {
    listFolder("missing", resolvePath(dir.file("missing"), "'missing': "));
    ADD_FAILURE() << "a missing folder listed";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind, FailureKind::ioError);
  }
}

// A log operand named by a descriptor reads a copy of it.
TEST(LogInput, DescriptorNames) {
  const struct {
    std::string name;
    int fd;
  } cases[] = {{"-", 0},         {"/dev/stdin", 0}, {"/dev/fd/7", 7}, {"/dev/fd/12345", -1},
               {"/dev/fd/", -1}, {"/dev/fd/x", -1}, {"log", -1}};
  for (const auto& c : cases) EXPECT_EQ(descriptorOfName(c.name), c.fd) << c.name;
  TempDir dir;
  writeFile(dir.file("log"), "x\n");
  const int fd = ::open(dir.file("log").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    const LogFile copy = openLogOperand("/dev/fd/" + std::to_string(fd));
    EXPECT_NE(copy.fd, fd);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);  // still open after the copy closed
  ::close(fd);
}

}  // namespace
}  // namespace base
