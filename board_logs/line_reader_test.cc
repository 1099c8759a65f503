#include "board_logs/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/failure.h"
#include "base/gzip_input.h"
#include "testing/files.h"
#include "testing/gzip_bytes.h"

namespace board_logs {
namespace {

using testing_support::gzipOf;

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
      EXPECT_EQ(f.detail, "changed while it was read") << cutTo;  // hourgraph: x.log: changed while it was read
      EXPECT_EQ(f.kind, base::FailureKind::ioError);
    }
    ::close(fd);
  }
}

// A compressed log cut while it is read fails the same way, even where the
// cut falls between two members, which would read as a shorter log.
TEST(LineReader, ACompressedLogThatShrinksWhileItIsReadFails) {
  std::mt19937 random(26);
  std::string plain;
  while (plain.size() < 3u << 20) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%08x %08x a line of a board log\n", static_cast<unsigned>(random()),
                                static_cast<unsigned>(random()));
    plain.append(line, static_cast<std::size_t>(n));
  }
  const std::string first = gzipOf(plain.substr(0, plain.size() / 2));
  const std::string log = first + gzipOf(plain.substr(plain.size() / 2));
  ASSERT_GT(first.size(), 300u * 1024);  // more than the gzip reader's first block of 256 KiB
  for (const off_t cutTo : {off_t{0}, static_cast<off_t>(first.size()), off_t{-1}}) {
    testing_support::TempDir dir;
    const std::string path = dir.file("x.log.gz");
    testing_support::writeFile(path, log);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::unique_ptr<base::GzipReader> gzip = base::gzipReader(fd, "", "x.log.gz");
    base::ByteSource input;
    input.fd = fd;
    input.gzip = gzip.get();
    LineReader reader = lineReader(input, "x.log.gz");
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(nextLine(reader));
    if (cutTo >= 0) {
      ASSERT_EQ(::truncate(path.c_str(), cutTo), 0);
    }
    std::size_t lines = 10;
    try {
      while (nextLine(reader)) ++lines;
      EXPECT_LT(cutTo, 0) << "cut to " << cutTo << ": no failure after " << lines << " lines";
    } catch (const base::Failure& f) {
      EXPECT_GE(cutTo, 0) << f.what();
      EXPECT_EQ(std::string(f.what()), "x.log.gz changed while it was read") << cutTo;
    }
    ::close(fd);
  }
}

// The lines of a compressed log, its head taken compressed and given back
// as plain bytes, read through the line reader as those of the plain log.
TEST(LineReader, ACompressedLogGivesThePlainLogsLines) {
  std::string text;
  for (std::size_t i = 0; i < 100000; ++i) text += "line " + std::to_string(i * 7919 % 1000003) + " of the log\r\n";
  text += "last line without its end";
  testing_support::TempDir dir;
  const std::string path = dir.file("t.gz");
  testing_support::writeFile(path, gzipOf(text));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string raw = readHead(fd, 64 * 1024, "t.gz");
  ASSERT_TRUE(base::isGzipStart(raw));
  const std::unique_ptr<base::GzipReader> gzip = base::gzipReader(fd, raw, "t.gz");
  base::ByteSource input;
  input.fd = fd;
  input.gzip = gzip.get();
  const std::string plainHead = base::readGzipHead(*gzip, 1000);
  input.head = plainHead;
  LineReader lines = lineReader(input, "t.gz");
  std::string joined;
  while (const auto line = nextLine(lines)) joined.append(*line).append("\r\n");
  ::close(fd);
  EXPECT_EQ(lines.lines, 100001);
  EXPECT_EQ(joined, text + "\r\n");
}

}  // namespace
}  // namespace board_logs
