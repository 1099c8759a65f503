/*
 * Hands out a log's bytes from one of several places through a single call, so that readers need
 * not know which one it is. Each readBytes call takes from just one place and moves the source
 * along, so the next call goes on from there; readUpTo repeats it until its string is full or the
 * source ends. Failure (nothing) and the end (0) stay distinct at every level.
 */
#include "base/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/gzip_input.h"

namespace base {

std::optional<std::size_t> readFile(int fd, char* out, std::size_t size, std::optional<std::uint64_t> at) {
  for (;;) {
    const ssize_t n = at ? ::pread(fd, out, size, static_cast<off_t>(*at)) : ::read(fd, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

namespace {

// Notes the size of the source's file when it is a regular one.
void noteStartSize(ByteSource& source) {
  source.sizeNoted = true;
  struct stat st {};
  if (::fstat(source.fd, &st) == 0 && S_ISREG(st.st_mode)) source.startSize = static_cast<std::uint64_t>(st.st_size);
}

// Whether the source's regular file, whose end a read has just met, shrank
// while it was read: it ends before its size at the start, or is now shorter
// than the offset reached.
bool shrankAtItsEnd(const ByteSource& source) {
  if (!source.startSize) return false;
  std::uint64_t at = source.offset;
  // Here `offset` counts only what this source has read, not where the file stood before: a
  // 10-byte file read from 4 ends with offset 6 but stands at 10, and comparing 6 with 10 would
  // report a cut.
  if (!source.positioned) {
    const off_t standing = ::lseek(source.fd, 0, SEEK_CUR);
    if (standing < 0) return false;
    at = static_cast<std::uint64_t>(standing);
  }
  struct stat st {};
  if (::fstat(source.fd, &st) != 0) return false;
  return at < *source.startSize || static_cast<std::uint64_t>(st.st_size) < at;
}

}  // namespace

std::optional<std::size_t> readBytes(ByteSource& source, char* out, std::size_t size) {
  if (!source.head.empty()) {
    const std::size_t n = std::min(size, source.head.size());
    std::memcpy(out, source.head.data(), n);
    source.head.remove_prefix(n);
    return n;
  }
  if (source.gzip != nullptr) return readGzip(*source.gzip, out, size);
  // Also keeps the subtraction below from wrapping when the offset is already past the limit.
  if (source.offset >= source.limit) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, source.limit - source.offset));
  if (source.fd < 0) {
    // The inner min makes an offset past the end give 0 instead of wrapping: offset 9 in 6 bytes
    // gives 6 - 6.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
        size, source.bytes.size() - std::min<std::uint64_t>(source.offset, source.bytes.size())));
    std::memcpy(out, source.bytes.data() + source.offset, n);
    source.offset += n;
    return n;
  }
  if (!source.sizeNoted) noteStartSize(source);
  const std::optional<std::size_t> n =
      readFile(source.fd, out, size, source.positioned ? std::optional<std::uint64_t>(source.offset) : std::nullopt);
  if (n) source.offset += *n;
  // A request for no bytes also returns 0 without having met the end, so it must not start the
  // check.
  if (n && *n == 0 && size > 0 && shrankAtItsEnd(source)) {
    source.shrank = true;
    return std::nullopt;
  }
  return n;
}

std::optional<std::string> readUpTo(ByteSource& source, std::size_t size) {
  std::string text(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const std::optional<std::size_t> n = readBytes(source, text.data() + got, size - got);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  text.resize(got);
  return text;
}

}  // namespace base
