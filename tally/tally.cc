#include "tally/tally.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HOURBAR_AVX2 1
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
constexpr std::size_t kEchoBatch = 16 * 1024;

// Bit i of each mask stands for byte i of a block of 64.
struct BlockMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t marker = 0;  // 'c' here and 't' 8 bytes on
};

// The masks of the 64 bytes from `p` (reading 72 bytes), made with the
// instructions each processor offers.
struct PortableMasks {
  static BlockMasks of(const char* p) {
    BlockMasks m;
    for (unsigned i = 0; i < kBlock; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (p[i] == '\r') m.cr |= bit;
      if (p[i] == '\n') m.lf |= bit;
      if (p[i] == 'c' && p[i + 8] == 't') m.marker |= bit;
    }
    return m;
  }
};

#if defined(__SSE2__)

// 16 bytes at a time; every x86-64 has these instructions.
struct Sse2Masks {
  static std::uint64_t bits(__m128i equal) { return static_cast<std::uint16_t>(_mm_movemask_epi8(equal)); }

  static BlockMasks of(const char* p) {
    BlockMasks m;
    for (unsigned i = 0; i < 4; ++i) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 8));
      const __m128i marker = _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('c')), _mm_cmpeq_epi8(b8, _mm_set1_epi8('t')));
      m.cr |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))) << (16 * i);
      m.lf |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))) << (16 * i);
      m.marker |= bits(marker) << (16 * i);
    }
    return m;
  }
};

#endif

#if defined(HOURBAR_AVX2)

// 32 bytes at a time, on processors that have AVX2 (checked at run time).
struct Avx2Masks {
  [[gnu::target("avx2")]] static std::uint64_t bits(__m256i equal) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(equal));
  }

  [[gnu::target("avx2")]] static BlockMasks of(const char* p) {
    BlockMasks m;
    for (unsigned i = 0; i < 2; ++i) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i + 8));
      const __m256i marker =
          _mm256_and_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('c')), _mm256_cmpeq_epi8(b8, _mm256_set1_epi8('t')));
      m.cr |= bits(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('\r'))) << (32 * i);
      m.lf |= bits(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('\n'))) << (32 * i);
      m.marker |= bits(marker) << (32 * i);
    }
    return m;
  }
};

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
  // Progress texts for standard output not yet handed to the console, each
  // followed by CR LF: one echo of many lines costs what one line costs.
  char echo[kEchoBatch] = {};
  std::size_t echoUsed = 0;
};

// Hands the batched progress texts to the console's standard output echo:
// the same bytes, in the same order, as one echoLine per text.
void flushEcho(Recorder& r) {
  if (r.echoUsed == 0) return;
  console::echoLine(r.console, std::string_view(r.echo, r.echoUsed - 2));  // echoLine adds the last CR LF
  r.echoUsed = 0;
}

// Flushes the batched echo when the tally ends, also by a failure, so that
// standard output holds the text of every call counted before it.
struct EchoFlush {
  Recorder& recorder;
  ~EchoFlush() { flushEcho(recorder); }
};

// Echoes `text` as printLine would, without touching the screen.
inline void echoProgress(Recorder& r, std::string_view text) {
  const console::StdoutEcho& e = r.console.echo;
  if (e.fd < 0 || e.broken) return;  // nothing goes to standard output
  if (r.echoUsed + text.size() + 2 > sizeof r.echo) flushEcho(r);
  std::memcpy(r.echo + r.echoUsed, text.data(), text.size());
  r.echo[r.echoUsed + text.size()] = '\r';
  r.echo[r.echoUsed + text.size() + 1] = '\n';
  r.echoUsed += text.size() + 2;
}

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

inline bool isDigit(char c) { return static_cast<unsigned>(c - '0') < 10u; }

// The hour slot of a record (0-23), or -1 for a damaged record.
inline int hourSlot(const char* text, std::size_t n, std::int64_t lineNumber) {
  if (n == 2 && isDigit(text[0]) && isDigit(text[1])) {
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    return h <= 23 ? h : -1;
  }
  int v = 0;
  if (plainValue(text, n, v)) return v <= 23 ? v : -1;
  const float rounded = std::nearbyint(singleValue(text, n, lineNumber));  // halfway to even
  return rounded >= 0 && rounded <= 23 ? static_cast<int>(rounded) : -1;
}

// Whether a minute text stands for a minute below 30.
inline bool firstHalfMinute(const char* text, std::size_t n, std::int64_t lineNumber) {
  if (n == 2 && isDigit(text[0]) && isDigit(text[1])) return text[0] < '3';
  int v = 0;
  if (plainValue(text, n, v)) return v < 30;
  return singleValue(text, n, lineNumber) < 30;
}

// The counter of a speed text, or -1.
inline int speedCounter(const char* text, std::size_t n, std::int64_t lineNumber) {
  int v = 0;
  if (plainValue(text, n, v)) {
    switch (v) {
      case 300: return 0;
      case 1200: return 1;
      case 2400: return 2;
      case 4800: return 3;
      case 9600: return 4;
      case 19200: return 5;
      default: return -1;
    }
  }
  const NumericValue s = numericValue(std::string_view(text, n));
  if (s.status != NumberStatus::ok) throwNumberFailure(s.status, lineNumber);
  return speedIndex(s.value);
}

// Whether the date field equals the last one.
inline bool sameRawDate(const Recorder& r, const char* date, std::size_t n) {
  if (n != r.rawLength) return false;
  if (n == kDateLength) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, date, 8);
    std::memcpy(&b, r.rawDate, 8);
    return a == b;
  }
  return std::memcmp(date, r.rawDate, n) == 0;
}

// Shows the progress line of a call, or, when the screen already shows it,
// only echoes its text.
void showProgress(Recorder& r, bool sameDate) {
  const std::string_view text(r.progress, kProgressPrefix.size() + r.dateLength);
  console::Console& c = r.console;
  if (sameDate && c.screen.changes == r.changesAfterProgress && c.screen.fg == 14 && c.screen.bg == 1) {
    // The three operations would leave the screen exactly as it is.
    echoProgress(r, text);
    return;
  }
  flushEcho(r);  // printLine echoes its text itself: keep the order
  console::setColour(c, 14, 1);
  console::locate(c, 13, 40 - static_cast<int>(text.size()) / 2, 0);
  console::printLine(c, text);
  r.changesAfterProgress = c.screen.changes;
}

// Counts the record whose marker stands at `marker`, with `length` bytes
// from the marker to the end of its line.
[[gnu::noinline]] void countRecord(Recorder& r, const char* marker, std::size_t length, std::int64_t lineNumber) {
  auto fieldLength = [length](std::size_t offset, std::size_t size) {
    return offset >= length ? 0 : std::min(size, length - offset);
  };
  const char* time = marker + kTimeOffset;
  const std::size_t timeLength = fieldLength(kTimeOffset, kTimeLength);
  const int hour = hourSlot(time, std::min<std::size_t>(2, timeLength), lineNumber);
  const bool firstHalf =
      firstHalfMinute(time + 3, timeLength > 3 ? std::min<std::size_t>(2, timeLength - 3) : 0, lineNumber);
  if (hour < 0) return;  // a damaged record counts nowhere

  // The date, and the progress line that names it.
  const char* date = marker + kDateOffset;
  const std::size_t dateLength = fieldLength(kDateOffset, kDateLength);
  const bool sameDate = r.counted && sameRawDate(r, date, dateLength);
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
  showProgress(r, sameDate);
  r.counted = true;

  const int speed = speedCounter(marker + kSpeedOffset, fieldLength(kSpeedOffset, kSpeedLength), lineNumber);
  CallTally& t = r.tally;
  if (speed >= 0) ++t.speedCounts[static_cast<std::size_t>(speed)];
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
template <class Masks>
void scanWith(Scanner& s, Recorder& r) {
  const char* buf = s.buffer.data();
  const std::size_t limit = s.atEnd ? s.fill : (s.fill > kHold ? s.fill - kHold : 0);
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

#if defined(HOURBAR_AVX2)
// The scan compiled for AVX2, with everything it calls inlined (bar the
// record count) so that the wide instructions reach the loop.
[[gnu::target("avx2,bmi,bmi2,popcnt,lzcnt"), gnu::flatten]] void scanAvx2(Scanner& s, Recorder& r) {
  scanWith<Avx2Masks>(s, r);
}
#endif

void scanPortable(Scanner& s, Recorder& r) { scanWith<PortableMasks>(s, r); }

#if defined(__SSE2__)
void scanBase(Scanner& s, Recorder& r) { scanWith<Sse2Masks>(s, r); }
#else
void scanBase(Scanner& s, Recorder& r) { scanPortable(s, r); }
#endif

using ScanFunction = void (*)(Scanner&, Recorder&);

// The fastest scan this processor runs.
ScanFunction bestScan() {
#if defined(HOURBAR_AVX2)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("lzcnt")) {
    return scanAvx2;
  }
#endif
  return scanBase;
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

ScanFunction scanOfKind(ScanKind kind) {
  static const ScanFunction best = bestScan();
  switch (kind) {
    case ScanKind::best: return best;
    case ScanKind::base: return scanBase;
    case ScanKind::portable: return scanPortable;
  }
  return best;
}

CallTally tallySource(const LogSource& source, std::size_t readSize, ScanKind kind, console::Console& console) {
  Scanner s;
  s.source = source;
  s.readSize = std::max<std::size_t>(1, readSize);
  // Room for a read, the open line and a held marker start, twice over so
  // that moving the open line to the front is rare even with small reads.
  s.capacity = s.readSize + 2 * (kMaxLineLength + kBlock);
  s.buffer.assign(s.capacity + kPadding, '\0');
  auto recorder = std::make_unique<Recorder>(console);
  Recorder& r = *recorder;
  const EchoFlush flushAtTheEnd{r};
  const ScanFunction scan = scanOfKind(kind);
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
  return tallySource(source, kReadSize, ScanKind::best, console);
}

CallTally tallyBytes(std::string_view bytes, console::Console& console) {
  return tallyBytesInChunks(bytes, kReadSize, console);
}

CallTally tallyBytesInChunks(std::string_view bytes, std::size_t readSize, console::Console& console,
                             ScanKind kind) {
  LogSource source;
  source.bytes = bytes;
  return tallySource(source, readSize, kind, console);
}

}  // namespace tally
