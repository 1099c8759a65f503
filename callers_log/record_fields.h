#pragma once

// The fields of a callers-log record as the fast tally reads them (hour,
// minute, date, speed, cut at the end of the record's line) and the counts
// they add up to.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "callers_log/callers_log_layout.h"
#include "callers_log/log_reading.h"
#include "callers_log/numeric_value.h"
#include "records/call_tally.h"

namespace callers_log {

// Whether `c` is one of the digits 0-9.
inline bool isDigit(char c) { return static_cast<unsigned>(c - '0') < 10u; }

// The value of a field that holds nothing but digits and blanks, possibly
// followed by a character that can neither continue a number nor be a type
// mark (the rest is then not read); nothing when the general rules are
// needed.
inline std::optional<int> plainValue(const char* p, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (isDigit(c)) {
      v = v * 10 + (c - '0');
      continue;
    }
    // clang-format off
    switch (c) {
      case ' ':
      case '\t':
        continue;
      case '.': case 'E': case 'e': case 'D': case 'd': case '#': case '!': case '%': case '&':
      case '+': case '-': case '\n': case '\r':
        return std::nullopt;
      default:
        return v;
    }
    // clang-format on
  }
  return v;
}

// The value of a field by the general rules; nothing when reading it fails
// (or, when `single`, when it does not fit single precision).
inline std::optional<double> generalValue(const char* p, std::size_t n, bool single) {
  const NumericValue v = numericValue(std::string_view(p, n));
  if (v.status != NumberStatus::ok) return std::nullopt;
  if (single && std::fabs(v.value) > std::numeric_limits<float>::max()) return std::nullopt;
  return v.value;
}

// Throws the failure of a field for which generalValue gave nothing.
[[noreturn]] inline void throwFieldFailure(const char* p, std::size_t n, std::int64_t lineNumber) {
  const NumericValue v = numericValue(std::string_view(p, n));
  throwNumberFailure(v.status == NumberStatus::ok ? NumberStatus::overflow : v.status, lineNumber);
}

// The hour slot of a record (0-23, or -1 for a damaged record); nothing when
// the hour cannot be read.
inline std::optional<int> hourOf(const char* text, std::size_t n) {
  if (n == 2 && isDigit(text[0]) && isDigit(text[1])) {
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    return h <= 23 ? h : -1;
  }
  if (const std::optional<int> v = plainValue(text, n)) return *v <= 23 ? *v : -1;
  const std::optional<double> v = generalValue(text, n, true);
  if (!v) return std::nullopt;
  const float rounded = std::nearbyint(static_cast<float>(*v));  // held in single precision; halfway to even
  return rounded >= 0 && rounded <= 23 ? static_cast<int>(rounded) : -1;
}

// Whether a minute text stands for a minute below 30; nothing when it cannot
// be read.
inline std::optional<bool> firstHalfOf(const char* text, std::size_t n) {
  if (n == 2 && isDigit(text[0]) && isDigit(text[1])) return text[0] < '3';
  if (const std::optional<int> v = plainValue(text, n)) return *v < 30;
  const std::optional<double> v = generalValue(text, n, true);
  if (!v) return std::nullopt;
  return static_cast<float>(*v) < 30;
}

// The counter index of a speed, or -1.
inline int speedIndex(double speed) {
  for (std::size_t i = 0; i < records::kSpeeds.size(); ++i) {
    if (speed == records::kSpeeds[i]) return static_cast<int>(i);
  }
  return -1;
}

// The counter of a speed text (-1 for none); nothing when it cannot be read.
inline std::optional<int> speedOf(const char* text, std::size_t n) {
  if (const std::optional<int> v = plainValue(text, n)) {
    // The known speeds are 300 times 1, 4, 8, 16, 32 and 64: one look-up
    // instead of a chain of branches that random speeds would mispredict.
    static constexpr std::array<signed char, 65> kIndex = [] {
      std::array<signed char, 65> index{};
      index.fill(-1);
      for (std::size_t i = 0; i < records::kSpeeds.size(); ++i)
        index[static_cast<std::size_t>(records::kSpeeds[i] / 300)] = static_cast<signed char>(i);
      return index;
    }();
    const int multiple = *v / 300;
    return *v % 300 == 0 && multiple <= 64 ? kIndex[static_cast<std::size_t>(multiple)] : -1;
  }
  const std::optional<double> v = generalValue(text, n, false);
  if (!v) return std::nullopt;
  return speedIndex(*v);
}

// What a speed field holds when it is not one of the six speeds: a number
// (a modem call), the text LOCAL in any case (a call at the board itself),
// or another text.
enum class SpeedText { number, local, other };

// The kind of the speed field of `n` bytes at `p`: a field that is blank or
// whose first byte after the blanks can start a number is a number.
inline SpeedText speedTextOf(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i == n) return SpeedText::number;
  const char c = p[i];
  if (isDigit(c) || c == '+' || c == '-' || c == '.' || c == '&') return SpeedText::number;
  std::size_t end = n;
  while (end > i && (p[end - 1] == ' ' || p[end - 1] == '\t')) --end;
  static constexpr char kLocal[] = "LOCAL";
  if (end - i == 5) {
    bool local = true;
    for (std::size_t k = 0; k < 5; ++k) local = local && (p[i + k] & ~0x20) == kLocal[k];
    if (local) return SpeedText::local;
  }
  return SpeedText::other;
}

// Whether the `n` date bytes at `a` and at `b` are the same.
inline bool sameDateText(const char* a, const char* b, std::size_t n) {
  if (n == kDateLength) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x == y;
  }
  return std::memcmp(a, b, n) == 0;
}

// Where the fields of a record stand, cut at the end of its line.
struct RecordFields {
  const char* hour;
  std::size_t hourLength;
  const char* minute;
  std::size_t minuteLength;
  const char* date;
  std::size_t dateLength;
  const char* speed;
  std::size_t speedLength;
};

// The fields of the record whose marker stands at `marker`, with `length`
// bytes from the marker to the end of its line.
inline RecordFields fieldsOf(const char* marker, std::size_t length) {
  auto cut = [length](std::size_t offset, std::size_t size) {
    return offset >= length ? 0 : std::min(size, length - offset);
  };
  const std::size_t timeLength = cut(kTimeOffset, kTimeLength);
  RecordFields f{};
  f.hour = marker + kTimeOffset;
  f.hourLength = std::min<std::size_t>(2, timeLength);
  f.minute = marker + kTimeOffset + 3;
  f.minuteLength = timeLength > 3 ? std::min<std::size_t>(2, timeLength - 3) : 0;
  f.date = marker + kDateOffset;
  f.dateLength = cut(kDateOffset, kDateLength);
  f.speed = marker + kSpeedOffset;
  f.speedLength = cut(kSpeedOffset, kSpeedLength);
  return f;
}

// The counts that add up, kept by the one-pass scan and by each segment.
struct Counts {
  std::array<std::int64_t, 24> firstHalf{};
  std::array<std::int64_t, 24> secondHalf{};
  std::array<std::int64_t, 6> speedCounts{};
  std::array<std::int64_t, 2> speedTexts{};  // calls whose speed field is LOCAL, or another text
};

// Counts the speed field of a call that is in none of the six counters when
// it is a text.
inline void countSpeedText(Counts& c, const char* p, std::size_t n) {
  const SpeedText kind = speedTextOf(p, n);
  if (kind != SpeedText::number) ++c.speedTexts[kind == SpeedText::local ? 0 : 1];
}

// Counts one call in the half-hour slot of `hour` and `firstHalf`.
inline void countSlot(Counts& c, int hour, bool firstHalf) {
  // Chosen without a branch: the halves come in no order a processor could
  // predict.
  ++(firstHalf ? c.firstHalf : c.secondHalf)[static_cast<std::size_t>(hour)];
}

}  // namespace callers_log
