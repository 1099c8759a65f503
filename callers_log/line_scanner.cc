#include "callers_log/line_scanner.h"

#include <poll.h>

#include <optional>

namespace callers_log {

void prepare(Scanner& s, std::size_t readSize) {
  s.readSize = std::max<std::size_t>(1, readSize);
  // Room for a read, the open line and a held marker start, twice over so
  // that moving the open line to the front is rare even with small reads.
  s.capacity = s.readSize + 2 * (kMaxLineLength + kBlock);
  s.buffer.assign(s.capacity + kPadding, '\0');
}

// Starts `s` over at the start of a line, for the bytes of `source`.
void restart(Scanner& s, const base::ByteSource& source, std::int64_t lineNumber) {
  s.source = source;
  s.fill = 0;
  s.pos = 0;
  s.lineStart = 0;
  s.lineNumber = lineNumber;
  s.carryCr = 0;
  s.record = kNone;
  s.atEnd = false;
  s.givenUp = false;
}

// Reads more of the log after the data; false when nothing more can come.
bool refill(Scanner& s) {
  if (s.atEnd) return false;
  if (s.capacity - s.fill < s.readSize) {
    // Move the open line (at most 32767 bytes and a held marker start) to the front.
    std::memmove(s.buffer.data(), s.buffer.data() + s.lineStart, s.fill - s.lineStart);
    s.fill -= s.lineStart;
    s.pos -= s.lineStart;
    if (s.record != kNone) s.record -= s.lineStart;
    s.lineStart = 0;
  }
  char* in = s.buffer.data() + s.fill;
  std::size_t n = 0;
  if (s.speculative) {
    const std::optional<std::size_t> got = base::readBytes(s.source, in, s.readSize);
    if (!got) {
      s.givenUp = true;
      return false;
    }
    n = *got;
  } else {
    n = readLogBytes(s.source, in, s.readSize);
  }
  if (n == 0) {
    s.atEnd = true;
    return true;
  }
  // The first Ctrl-Z or NUL in one pass: strchrnul stops at either, and at
  // the NUL put after the data (the buffer has room for it, capacity - fill
  // being at least readSize). A Ctrl-Z after a NUL is looked for only then.
  in[n] = '\0';
  const std::size_t first = static_cast<std::size_t>(::strchrnul(in, 26) - in);
  const bool nul = first < n && in[first] == '\0';
  const void* sub = nul ? std::memchr(in + first, 26, n - first) : first < n ? in + first : nullptr;
  if (s.speculative && (sub != nullptr || nul)) {
    s.givenUp = true;
    return false;
  }
  if (sub != nullptr) {
    n = static_cast<std::size_t>(static_cast<const char*>(sub) - in);
    s.atEnd = true;  // nothing after it is ever read
  }
  if (nul) n = static_cast<std::size_t>(std::remove(in, in + n, '\0') - in);
  s.fill += n;
  return true;
}

// Whether a read of `fd` would return at once.
bool readable(int fd) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  return ::poll(&p, 1, 0) != 0;
}

}  // namespace callers_log
