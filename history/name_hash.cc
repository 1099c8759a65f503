/*
 * Turns byte strings into 64-bit keyed hashes and draws the random keys for them. The message is
 * mixed into four state words, eight bytes at a time, then its tail together with its length.
 * Message and key bytes go through the same little-endian reading, so the machine's byte order
 * does not matter.
 */
#include "history/name_hash.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace history {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// Eight bytes as a little-endian word.
std::uint64_t wordAt(const unsigned char* p, std::size_t n) {
  // With `n` below 8 the upper bytes stay zero, and 0 bytes give 0; sipHash's tail relies on this.
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return w;
}

}  // namespace

std::uint64_t sipHash(const HashKey& key, std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ key[0];
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ key[1];
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ key[0];
  std::uint64_t v3 = 0x7465646279746573ULL ^ key[1];
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    const std::uint64_t m = wordAt(p + at, 8);
    v3 ^= m;
    sipRound(v0, v1, v2, v3);
    sipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  // At most seven bytes are left, so the top byte is free for the length modulo 256: 15 bytes
  // leave 7 here and 0x0f on top.
  const std::uint64_t last = wordAt(p + whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size()) << 56);
  v3 ^= last;
  sipRound(v0, v1, v2, v3);
  sipRound(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) sipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

HashKey randomHashKey() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    // A signal before any byte arrived is no failure; a short read just continues at `got`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = base::systemErrorText(errno);
      throw base::Failure(base::FailureKind::ioError, "No random bytes for the history's key: " + reason, reason);
    }
    got += static_cast<std::size_t>(n);
  }
  return {wordAt(bytes, 8), wordAt(bytes + 8, 8)};
}

}  // namespace history
