#include "base/gzip_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/byte_source.h"
#include "base/failure.h"
#include "testing/gzip_bytes.h"

namespace base {
namespace {

using testing_support::gzipOf;

// An unnamed file holding `bytes`, open for reading from its start.
int fileOf(const std::string& bytes) {
  FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fflush(f);
  const int fd = ::dup(fileno(f));
  std::fclose(f);
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Up to `size` bytes of `fd` from where it stands, as a reader takes a head.
std::string readHead(int fd, std::size_t size) {
  ByteSource source;
  source.fd = fd;
  const std::optional<std::string> head = readUpTo(source, size);
  EXPECT_TRUE(head);
  return head.value_or("");
}

// All plain bytes of the gzip file `compressed`, `headSize` compressed bytes
// taken first as the head, then read `block` bytes at a time.
std::string inflated(const std::string& compressed, std::size_t headSize, std::size_t block) {
  const int fd = fileOf(compressed);
  const std::string head = readHead(fd, headSize);
  auto reader = gzipReader(fd, head, "t.gz");
  std::string out;
  std::string buffer(block, '\0');
  for (std::size_t n; (n = readGzip(*reader, buffer.data(), block)) > 0;) out.append(buffer.data(), n);
  ::close(fd);
  return out;
}

std::string sampleText(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "line " + std::to_string(i * 7919 % 1000003) + " of the log\r\n";
  return text;
}

// Whatever the sizes of the head and of the reads, the plain bytes come out
// whole: one member, several members one after another, an empty member, a
// stream stored without compression.
TEST(GzipInput, PlainBytesWhateverTheBlockSizes) {
  const std::string text = sampleText(40000);
  const std::string cases[][2] = {
      {gzipOf(text), text},
      {gzipOf(text.substr(0, 1000)) + gzipOf("") + gzipOf(text.substr(1000)), text},
      {gzipOf(text, 0), text},
      {gzipOf(""), ""},
      // Zero padding after the last member, as dd and tapes leave it (gzip -t accepts it).
      {gzipOf(text) + std::string(512, '\0'), text},
      {gzipOf(text.substr(0, 1000)) + gzipOf(text.substr(1000)) + std::string(70000, '\0'), text},
  };
  for (const auto& c : cases) {
    for (std::size_t head : {std::size_t{2}, std::size_t{10}, std::size_t{65536}}) {
      for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        if (block == 1 && c[1].size() > 100000) continue;  // byte by byte: the small ones
        EXPECT_EQ(inflated(c[0], head, block), c[1]) << head << " " << block;
      }
    }
  }
  EXPECT_EQ(inflated(gzipOf(text.substr(0, 5000)), 2, 1), text.substr(0, 5000));
}

// A compressed log through the byte source's read loop: the plain head
// taken first, then the rest of the stream, whole.
TEST(GzipInput, PlainBytesThroughTheByteSource) {
  const std::string text = sampleText(100000) + "last line without its end";
  const int fd = fileOf(gzipOf(text));
  const std::string raw = readHead(fd, 64 * 1024);
  ASSERT_TRUE(isGzipStart(raw));
  EXPECT_FALSE(isGzipStart(text));
  auto reader = gzipReader(fd, raw, "t.gz");
  ByteSource input;
  input.fd = fd;
  input.gzip = reader.get();
  const std::string plainHead = readGzipHead(*reader, 1000);
  input.head = plainHead;
  std::string joined;
  while (const std::optional<std::string> block = readUpTo(input, 4096)) {
    if (block->empty()) break;
    joined += *block;
  }
  ::close(fd);
  EXPECT_EQ(plainHead, text.substr(0, 1000));
  EXPECT_EQ(joined, text);
}

// A stream cut anywhere, or damaged, or followed by bytes that are no gzip
// member (after zero padding too), fails naming the file.
TEST(GzipInput, TruncatedOrDamagedStreamsFail) {
  const std::string whole = gzipOf(sampleText(2000));
  std::string damaged = whole;
  damaged[whole.size() - 6] = static_cast<char>(damaged[whole.size() - 6] ^ 0x55);  // the CRC
  std::string flipped = whole;
  for (std::size_t i = 12; i < 30; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  const std::pair<std::string, std::string> cases[] = {
      {whole.substr(0, 2), "t.gz: gzip stream truncated"},
      {whole.substr(0, 11), "t.gz: gzip stream truncated"},
      {whole.substr(0, whole.size() / 2), "t.gz: gzip stream truncated"},
      {whole.substr(0, whole.size() - 1), "t.gz: gzip stream truncated"},
      {damaged, "t.gz: gzip stream corrupt (incorrect data check)"},
      {flipped, "t.gz: gzip stream corrupt ("},
      {whole + "trailing text", "t.gz: gzip stream corrupt ("},
      {whole + std::string(300, '\0') + "x", "t.gz: gzip stream corrupt (trailing garbage after zero padding)"},
      {whole + std::string(300, '\0') + whole, "t.gz: gzip stream corrupt (trailing garbage after zero padding)"},
  };
  for (const auto& [bytes, message] : cases) {
    try {
      inflated(bytes, 2, 4096);
      ADD_FAILURE() << "no failure for " << message;
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind, FailureKind::invalidArgument);
      EXPECT_EQ(std::string(f.what()).substr(0, message.size()), message);
    }
  }
}

}  // namespace
}  // namespace base
