#pragma once

// The line scanner of the fast tally: the read buffer, the scan of its
// blocks for line ends and record markers (written once over the kinds of
// block masks), and the reads that refill it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_source.h"
#include "callers_log/block_masks.h"
#include "callers_log/callers_log_layout.h"
#include "callers_log/log_reading.h"

namespace callers_log {

// Which instructions the scan of the log uses: the best this processor has,
// the base set of the architecture, or plain byte-by-byte code. All give the
// same tally.
enum class ScanKind { best, base, portable };

// Bytes taken at a time. Small enough that the kernel copies into a buffer
// still in the core's cache and the scan finds the bytes there: reads of
// 32 KiB took about half the kernel time of reads of 128 KiB.
inline constexpr std::size_t kReadSize = 32 * 1024;
inline constexpr std::size_t kPadding = 2 * kBlock;  // readable bytes past the data, for whole-block loads
// Bytes at the end of the data that may be the start of a marker whose rest
// has not been read yet.
inline constexpr std::size_t kHold = kRecordMarker.size() - 1;
// No record open.
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Whether the bytes at `p` are "called at ".
inline bool isMarker(const char* p) {
  // "called at " as one 8-byte and one 2-byte word.
  std::uint64_t head;
  std::uint16_t tail;
  std::memcpy(&head, p, 8);
  std::memcpy(&tail, p + 8, 2);
  std::uint64_t wantHead;
  std::uint16_t wantTail;
  std::memcpy(&wantHead, kRecordMarker.data(), 8);
  std::memcpy(&wantTail, kRecordMarker.data() + 8, 2);
  return head == wantHead && tail == wantTail;
}

// The read buffer and where the scan stands in it.
struct Scanner {
  base::ByteSource source;
  std::size_t readSize = kReadSize;
  std::size_t capacity = 0;  // bytes of data the buffer holds at most
  std::vector<char> buffer;  // capacity + kPadding
  std::size_t fill = 0;      // bytes of data in the buffer
  std::size_t pos = 0;       // the next byte to scan
  std::size_t lineStart = 0;
  std::int64_t lineNumber = 1;  // of the line that starts at lineStart
  std::uint64_t carryCr = 0;    // 1 when the byte before pos is a CR: an LF at pos ends no line
  std::size_t record = kNone;   // the marker of a record whose line end is not yet found
  bool atEnd = false;           // nothing more is read: end of file or Ctrl-Z seen
  bool speculative = false;     // a segment's reading, given up rather than failed
  bool givenUp = false;         // a speculative reading met what it leaves to the one-pass scan
};

// Sizes the buffer of `s` for reads of `readSize` bytes (at least 1).
void prepare(Scanner& s, std::size_t readSize);

// Starts `s` over at the start of a line, for the bytes of `source`.
void restart(Scanner& s, const base::ByteSource& source, std::int64_t lineNumber);

// Reads more of the log after the data, with Ctrl-Z and NUL bytes dealt
// with as the log's rules say; false when nothing more can come (or a
// speculative reading gives up).
bool refill(Scanner& s);

// Whether a read of `fd` would return at once.
bool readable(int fd);

// Adds the line ends among the bits `bits` of block `m` (at s.pos); false
// when the line that ends first among them is too long.
inline bool countLineEnds(Scanner& s, const BlockMasks& m, std::uint64_t bits) {
  const std::uint64_t ends = (m.cr | m.lf) & bits;
  if (ends == 0) return true;
  const std::size_t first = s.pos + static_cast<std::size_t>(std::countr_zero(ends));
  if (first - s.lineStart > kMaxLineLength) return false;
  const std::uint64_t real = (m.cr | (m.lf & ~((m.cr << 1) | s.carryCr))) & bits;
  s.lineNumber += bitCount(real);
  s.lineStart = s.pos + kBlock - static_cast<std::size_t>(std::countl_zero(ends));
  return true;
}

// Scans the data read so far, as far as it can be judged without more. A
// record is counted when the end of its line is seen; the markers between are
// passed over.
template <class Masks, class Sink>
void scanWith(Scanner& s, Sink& sink) {
  const char* buf = s.buffer.data();
  // Of the last kHold bytes, only those from where the rest of the data
  // begins a marker wait for more: a record whose line end has come is
  // counted at once, also when a slow writer sends nothing after it.
  std::size_t limit = s.fill;
  if (!s.atEnd) {
    for (std::size_t p = std::max(s.pos, s.fill > kHold ? s.fill - kHold : 0); p < s.fill; ++p) {
      if (std::memcmp(buf + p, kRecordMarker.data(), s.fill - p) == 0) {
        limit = p;
        break;
      }
    }
  }
  while (s.pos < limit) {
    const std::size_t valid = std::min(kBlock, limit - s.pos);
    const std::uint64_t keep = lowBits(valid);
    BlockMasks m = Masks::of(buf + s.pos);
    m.cr &= keep;
    m.lf &= keep;
    m.marker &= keep;
    const std::uint64_t ends = m.cr | m.lf;
    std::uint64_t rest = keep;  // the bits of the block not yet dealt with
    for (;;) {
      if (s.record != kNone) {
        const std::uint64_t recordEnd = ends & rest;
        if (recordEnd == 0) break;  // the record's line goes on in the next block
        const std::size_t end = s.pos + static_cast<std::size_t>(std::countr_zero(recordEnd));
        if (end - s.lineStart > kMaxLineLength) {
          sink.lineTooLong(s.lineNumber);
          return;
        }
        sink.record(buf + s.record, end - s.record, s.lineNumber);
        if (sink.stopped()) return;
        s.record = kNone;
        rest &= ~lowBits(end - s.pos);  // the line end itself is counted below
      }
      std::uint64_t candidates = m.marker & rest;
      while (candidates != 0) {
        const std::size_t c = s.pos + static_cast<std::size_t>(std::countr_zero(candidates));
        if (c + kRecordMarker.size() <= s.fill && isMarker(buf + c)) {
          s.record = c;
          break;
        }
        candidates &= candidates - 1;
      }
      const std::uint64_t before = s.record == kNone ? rest : rest & lowBits(s.record - s.pos);
      if (!countLineEnds(s, m, before)) {
        sink.lineTooLong(s.lineNumber);
        return;
      }
      if (s.record == kNone) break;
      rest &= ~lowBits(s.record - s.pos + kRecordMarker.size());
    }
    s.carryCr = (m.cr >> (valid - 1)) & 1;
    s.pos += valid;
  }
  // The open line so far, already too long?
  if (s.pos - s.lineStart > kMaxLineLength) sink.lineTooLong(s.lineNumber);
}

// The scan compiled for AVX2, with everything it calls inlined (bar a record
// count a sink keeps out of line) so that the wide instructions reach the
// loop; chosen only where hasAvx2() says so.
template <class Sink>
HOURBAR_AVX2_SCAN void scanAvx2(Scanner& s, Sink& sink) {
  scanWith<Avx2Masks>(s, sink);
}

template <class Sink>
using ScanFunction = void (*)(Scanner&, Sink&);

// The scan of kind `kind`, `best` being the fastest this processor runs.
template <class Sink>
ScanFunction<Sink> scanOfKind(ScanKind kind) {
  switch (kind) {
    case ScanKind::portable: return scanWith<PortableMasks, Sink>;
    case ScanKind::base: return scanWith<BaseMasks, Sink>;
    case ScanKind::best: break;
  }
  if (hasAvx2()) return scanAvx2<Sink>;
  return scanWith<BaseMasks, Sink>;
}

}  // namespace callers_log
