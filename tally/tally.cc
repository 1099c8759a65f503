#include "tally/tally.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tally/log_reading.h"

// How the log is read fast.
//
// The stream the rules describe is the file up to its first Ctrl-Z with every
// NUL byte taken out; each read buffer is brought to that form as it comes
// in (both bytes are rare, so this costs two memchr passes). What is left is
// split into lines at CR, LF and CR LF.
//
// The buffer is then scanned in blocks of 64 bytes. For each block three bit
// masks are made at once: CR bytes, LF bytes, and the places where "called at "
// may start ('c' with 't' eight bytes on). A block without a marker only adds
// its line ends to the line number and checks the length of the line that
// ends first in it (every later line ending in the block is shorter than 64).
// At a marker the line ends before it are counted, the end of its line is
// found, the length of the line checked, and then the record is counted; the
// scan goes on at that line end, so later markers in the same line are passed
// over.
//
// The buffer holds the current line from its start: when a read needs room,
// the open line is moved to the front. A line never holds more than 32767
// characters (a longer one is a failure), so the memory is fixed.

namespace tally {

namespace {

constexpr std::size_t kReadSize = 128 * 1024;  // fits the core's cache with room to spare
constexpr std::size_t kBlock = 64;
constexpr std::size_t kPadding = 2 * kBlock;  // readable bytes past the data, for whole-block loads
// Bytes at the end of the data that may be the start of a marker whose rest
// has not been read yet.
constexpr std::size_t kHold = kRecordMarker.size() - 1;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Bit i of each mask stands for byte i of a block of 64.
struct BlockMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t marker = 0;  // 'c' here and 't' 8 bytes on
};

#if defined(__SSE2__)

inline std::uint64_t equalMask(__m128i bytes, char value) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(value))));
}

// Reads 72 bytes from `p`.
inline BlockMasks blockMasks(const char* p) {
  BlockMasks m;
  for (unsigned i = 0; i < 4; ++i) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 8));
    const __m128i marker = _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('c')), _mm_cmpeq_epi8(b8, _mm_set1_epi8('t')));
    m.cr |= equalMask(b, '\r') << (16 * i);
    m.lf |= equalMask(b, '\n') << (16 * i);
    m.marker |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(marker))) << (16 * i);
  }
  return m;
}

#else

inline BlockMasks blockMasks(const char* p) {
  BlockMasks m;
  for (unsigned i = 0; i < kBlock; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == '\r') m.cr |= bit;
    if (p[i] == '\n') m.lf |= bit;
    if (p[i] == 'c' && p[i + 8] == 't') m.marker |= bit;
  }
  return m;
}

#endif

inline std::uint64_t lowBits(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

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

// The number of bits set; line ends are sparse, so this loop is short (and
// needs no POPCNT instruction, which the base x86-64 lacks).
inline int bitCount(std::uint64_t bits) {
  int n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
}

// The read buffer and where the scan stands in it.
struct Scanner {
  LogSource source;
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
};

// What the tally keeps while it runs; the dates are copied into the
// CallTally at the end.
struct Recorder {
  explicit Recorder(console::Console& c) : console(c) {
    std::memcpy(progress, kProgressPrefix.data(), kProgressPrefix.size());
  }
  console::Console& console;
  CallTally tally;
  bool counted = false;  // at least one call was counted
  char firstDate[kDateLength] = {};
  std::size_t firstLength = 0;
  char rawDate[kDateLength] = {};  // the last date field as it stood in the log
  std::size_t rawLength = 0;
  // The progress text; the last date, made safe, stands after the prefix.
  char progress[kProgressPrefix.size() + kDateLength] = {};
  std::size_t dateLength = 0;
  std::uint64_t changesAfterProgress = 0;  // the screen's change count right after the last progress line
};

// A field that holds nothing but digits and blanks, possibly followed by a
// character that can neither continue a number nor be a type mark (the rest
// is then not read): its value, without the general rules. False when the
// general rules are needed.
inline bool plainValue(const char* p, std::size_t n, int& value) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (static_cast<unsigned>(c - '0') < 10u) {
      v = v * 10 + (c - '0');
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
        continue;
      case '.': case 'E': case 'e': case 'D': case 'd': case '#': case '!': case '%': case '&':
      case '+': case '-': case '\n': case '\r':
        return false;
      default:
        value = v;
        return true;
    }
  }
  value = v;
  return true;
}

// The numeric value of a field by the general rules, held in single precision.
float singleValue(const char* p, std::size_t n, std::int64_t lineNumber) {
  const NumericValue v = numericValue(std::string_view(p, n));
  if (v.status != NumberStatus::ok) throwNumberFailure(v.status, lineNumber);
  if (std::fabs(v.value) > std::numeric_limits<float>::max()) throwNumberFailure(NumberStatus::overflow, lineNumber);
  return static_cast<float>(v.value);
}

// The counter index of a speed, or -1.
inline int speedIndex(double speed) {
  for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
    if (speed == kSpeeds[i]) return static_cast<int>(i);
  }
  return -1;
}

// Counts the record whose marker stands at `marker`, with `length` bytes
// from the marker to the end of its line.
void countRecord(Recorder& r, const char* marker, std::size_t length, std::int64_t lineNumber) {
  auto fieldLength = [length](std::size_t offset, std::size_t size) {
    return offset >= length ? 0 : std::min(size, length - offset);
  };
  const char* time = marker + kTimeOffset;
  const std::size_t timeLength = fieldLength(kTimeOffset, kTimeLength);
  const std::size_t hourLength = std::min<std::size_t>(2, timeLength);
  const std::size_t minuteLength = timeLength > 3 ? std::min<std::size_t>(2, timeLength - 3) : 0;

  int v = 0;
  int hour = -1;
  if (plainValue(time, hourLength, v)) {
    hour = v <= 23 ? v : -1;
  } else {
    const float rounded = std::nearbyint(singleValue(time, hourLength, lineNumber));  // halfway to even
    hour = rounded >= 0 && rounded <= 23 ? static_cast<int>(rounded) : -1;
  }
  bool firstHalf = false;
  if (plainValue(time + 3, minuteLength, v)) {
    firstHalf = v < 30;
  } else {
    firstHalf = singleValue(time + 3, minuteLength, lineNumber) < 30;
  }
  if (hour < 0) return;  // a damaged record counts nowhere

  // The date, and the progress line that names it.
  const char* date = marker + kDateOffset;
  const std::size_t dateLength = fieldLength(kDateOffset, kDateLength);
  const bool sameDate = r.counted && dateLength == r.rawLength && std::memcmp(date, r.rawDate, dateLength) == 0;
  if (!sameDate) {
    std::memcpy(r.rawDate, date, dateLength);
    r.rawLength = dateLength;
    for (std::size_t i = 0; i < dateLength; ++i) r.progress[kProgressPrefix.size() + i] = dateByte(date[i]);
    r.dateLength = dateLength;
  }
  if (r.firstLength == 0) {
    std::memcpy(r.firstDate, r.progress + kProgressPrefix.size(), r.dateLength);
    r.firstLength = r.dateLength;
  }
  const std::string_view text(r.progress, kProgressPrefix.size() + r.dateLength);
  console::Console& c = r.console;
  if (sameDate && c.screen.changes == r.changesAfterProgress && c.screen.fg == 14 && c.screen.bg == 1) {
    // The screen still shows exactly what the three operations would leave.
    console::echoLine(c, text);
  } else {
    console::setColour(c, 14, 1);
    console::locate(c, 13, 40 - static_cast<int>(text.size()) / 2, 0);
    console::printLine(c, text);
    r.changesAfterProgress = c.screen.changes;
  }
  r.counted = true;

  const char* speed = marker + kSpeedOffset;
  const std::size_t speedLength = fieldLength(kSpeedOffset, kSpeedLength);
  int speedCounter = -1;
  if (plainValue(speed, speedLength, v)) {
    switch (v) {
      case 300: speedCounter = 0; break;
      case 1200: speedCounter = 1; break;
      case 2400: speedCounter = 2; break;
      case 4800: speedCounter = 3; break;
      case 9600: speedCounter = 4; break;
      case 19200: speedCounter = 5; break;
      default: break;
    }
  } else {
    const NumericValue s = numericValue(std::string_view(speed, speedLength));
    if (s.status != NumberStatus::ok) throwNumberFailure(s.status, lineNumber);
    speedCounter = speedIndex(s.value);
  }
  CallTally& t = r.tally;
  if (speedCounter >= 0) ++t.speedCounts[static_cast<std::size_t>(speedCounter)];

  const auto h = static_cast<std::size_t>(hour);
  if (firstHalf) {
    ++t.firstHalf[h];
  } else {
    ++t.secondHalf[h];
  }
  if (t.firstHalf[h] > t.peak) t.peak = t.firstHalf[h] + 1;
  if (t.secondHalf[h] > t.peak) t.peak = t.secondHalf[h] + 1;
}

// Adds the line ends among the bits `bits` of block `m` (at s.pos) and checks
// the length of the line that ends first among them.
inline void countLineEnds(Scanner& s, const BlockMasks& m, std::uint64_t bits) {
  const std::uint64_t ends = (m.cr | m.lf) & bits;
  if (ends == 0) return;
  const std::size_t first = s.pos + static_cast<std::size_t>(std::countr_zero(ends));
  if (first - s.lineStart > kMaxLineLength) throwLineTooLong(s.lineNumber);
  const std::uint64_t real = (m.cr | (m.lf & ~((m.cr << 1) | s.carryCr))) & bits;
  s.lineNumber += bitCount(real);
  s.lineStart = s.pos + kBlock - static_cast<std::size_t>(std::countl_zero(ends));
}

// Scans the data read so far, as far as it can be judged without more. A
// record is counted when the end of its line is seen; the markers between are
// passed over.
void scan(Scanner& s, Recorder& r) {
  const char* buf = s.buffer.data();
  const std::size_t limit = s.atEnd ? s.fill : (s.fill > kHold ? s.fill - kHold : 0);
  while (s.pos < limit) {
    const std::size_t valid = std::min(kBlock, limit - s.pos);
    const std::uint64_t keep = lowBits(valid);
    BlockMasks m = blockMasks(buf + s.pos);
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
        if (end - s.lineStart > kMaxLineLength) throwLineTooLong(s.lineNumber);
        countRecord(r, buf + s.record, end - s.record, s.lineNumber);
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
      if (s.record == kNone) {
        countLineEnds(s, m, rest);
        break;
      }
      countLineEnds(s, m, rest & lowBits(s.record - s.pos));
      rest &= ~lowBits(s.record - s.pos + kRecordMarker.size());
    }
    s.carryCr = (m.cr >> (valid - 1)) & 1;
    s.pos += valid;
  }
  // The open line so far, already too long?
  if (s.pos - s.lineStart > kMaxLineLength) throwLineTooLong(s.lineNumber);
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
  std::size_t n = readLogBytes(s.source, in, s.readSize);
  if (n == 0) {
    s.atEnd = true;
    return true;
  }
  if (const void* sub = std::memchr(in, 26, n)) {
    n = static_cast<std::size_t>(static_cast<const char*>(sub) - in);
    s.atEnd = true;  // nothing after it is ever read
  }
  if (std::memchr(in, 0, n) != nullptr) n = static_cast<std::size_t>(std::remove(in, in + n, '\0') - in);
  s.fill += n;
  return true;
}

CallTally tallySource(const LogSource& source, std::size_t readSize, console::Console& console) {
  Scanner s;
  s.source = source;
  s.readSize = std::max<std::size_t>(1, readSize);
  // Room for a read, the open line and a held marker start, twice over so
  // that moving the open line to the front is rare even with small reads.
  s.capacity = s.readSize + 2 * (kMaxLineLength + kBlock);
  s.buffer.assign(s.capacity + kPadding, '\0');
  Recorder r(console);
  while (refill(s)) {
    scan(s, r);
    console::refresh(console);
  }
  // The last line, without a line end.
  if (s.fill - s.lineStart > kMaxLineLength) throwLineTooLong(s.lineNumber);
  if (s.record != kNone) countRecord(r, s.buffer.data() + s.record, s.fill - s.record, s.lineNumber);

  CallTally& t = r.tally;
  t.firstDate.assign(r.firstDate, r.firstLength);
  if (r.counted) t.lastDate.assign(r.progress + kProgressPrefix.size(), r.dateLength);
  return t;
}

}  // namespace

CallTally tallyLog(LogFile& log, console::Console& console) {
  LogSource source;
  source.fd = log.fd;
  return tallySource(source, kReadSize, console);
}

CallTally tallyBytes(std::string_view bytes, console::Console& console) {
  return tallyBytesInChunks(bytes, kReadSize, console);
}

CallTally tallyBytesInChunks(std::string_view bytes, std::size_t readSize, console::Console& console) {
  LogSource source;
  source.bytes = bytes;
  return tallySource(source, readSize, console);
}

}  // namespace tally
