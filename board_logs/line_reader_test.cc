#include "board_logs/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/failure.h"
#include "testing/files.h"

namespace board_logs {
namespace {

// A board log cut while its lines are read fails as "FILE changed while it
// was read"; one that grows is read to its new end.
TEST(LineReader, ALogThatShrinksWhileItIsReadFails) {
  const std::string line = "2025-03-04 10:00:00 a line of a board log\n";
  std::string log;
  while (log.size() < 600 * 1024) log += line;  // several blocks of the reader
  for (const off_t cutTo : {off_t{0}, off_t{200 * 1024}, off_t{-1}}) {
    testing_support::TempDir dir;
    const std::string path = dir.file("x.log");
    testing_support::writeFile(path, log);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    base::ByteSource input;
    input.fd = fd;
    LineReader reader = lineReader(input, "x.log");
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(nextLine(reader));
    if (cutTo >= 0) {
      ASSERT_EQ(::truncate(path.c_str(), cutTo), 0);
    } else {
      const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      ::close(writer);
    }
    std::size_t lines = 10;
    try {
      while (nextLine(reader)) ++lines;
      EXPECT_LT(cutTo, 0) << "cut to " << cutTo << ": no failure";
      EXPECT_EQ(lines * line.size(), log.size() + line.size());
    } catch (const base::Failure& f) {
      EXPECT_GE(cutTo, 0) << f.what();
      EXPECT_EQ(std::string(f.what()), "x.log changed while it was read") << cutTo;
      EXPECT_EQ(f.kind, base::FailureKind::ioError);
    }
    ::close(fd);
  }
}

}  // namespace
}  // namespace board_logs
