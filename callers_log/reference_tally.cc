#include "callers_log/reference_tally.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "base/failure.h"
#include "callers_log/numeric_value.h"
#include "callers_log/tally_progress.h"

// Every number here is the one doc/callers_log.md gives; none is taken from
// the product's headers, so that a wrong constant there shows as a difference.

namespace callers_log {

namespace {

constexpr std::size_t kLongestLine = 32767;
constexpr std::string_view kMarker = "called at ";

// The failure of line `number` (from 1) being too long.
[[noreturn]] void failLineTooLong(std::int64_t number) {
  throw base::Failure(base::FailureKind::invalidArgument,
                      "CALLERS.LOG line " + std::to_string(number) + " is longer than 32767 characters",
                      "line longer than 32767 characters", number);
}

// The failure of a field of line `number` whose number was read with `status`.
[[noreturn]] void failNumber(NumberStatus status, std::int64_t number) {
  const bool mismatch = status == NumberStatus::typeMismatch;
  const std::string reason = mismatch ? "type mismatch in a number" : "number out of range";
  throw base::Failure(mismatch ? base::FailureKind::notANumber : base::FailureKind::numberOutOfRange,
                      "CALLERS.LOG line " + std::to_string(number) + ": " + reason, reason, number);
}

// The `length` characters of `line` from `offset`: cut short at the end of
// the line, empty when they start past it.
std::string field(const std::string& line, std::size_t offset, std::size_t length) {
  if (offset >= line.size()) return "";
  return line.substr(offset, length);
}

// The number in `text` held in single precision, as the hour and the minute are.
float singlePrecision(const std::string& text, std::int64_t number) {
  const NumericValue v = numericValue(text);
  if (v.status != NumberStatus::ok) failNumber(v.status, number);
  if (std::fabs(v.value) > std::numeric_limits<float>::max()) failNumber(NumberStatus::overflow, number);
  return static_cast<float>(v.value);
}

// The date as it is shown: control bytes, DEL and the C1 controls as '?'.
std::string shownDate(const std::string& field) {
  std::string date;
  for (const char c : field) {
    const int b = static_cast<unsigned char>(c);
    date += b < 32 || b == 127 || (b >= 128 && b <= 159) ? '?' : c;
  }
  return date;
}

// The date field of the call counted last, as it stood in the log.
struct LastDate {
  bool counted = false;
  std::string field;
};

// Tells `progress` of a counted call with date field `rawDate`, shown as
// `date`: it continues the last call when its field is the same.
void showProgress(TallyProgress& progress, const std::string& rawDate, const std::string& date, LastDate& last) {
  const bool continued = last.counted && last.field == rawDate;
  last.counted = true;
  last.field = rawDate;
  progress.counted(date, 1, continued);
}

// Whether a speed field that names no known speed is a text (LOCAL, or
// another one) rather than a number: not blank, and its first character after
// spaces and tabs cannot start a number.
bool isSpeedText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const char c = text[first];
  return !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '&');
}

// Whether `text`, without the spaces and tabs around it, is LOCAL in any case.
bool isLocal(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  std::string word = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word == "LOCAL";
}

// One line of the log, counted when it is a call record.
void countLine(records::CallTally& tally, const std::string& line, std::int64_t number, LastDate& last,
               TallyProgress& progress) {
  const std::size_t p = line.find(kMarker);
  if (p == std::string::npos) return;

  const std::string time = field(line, p + 10, 5);
  const float hour = singlePrecision(field(time, 0, 2), number);
  const float minute = singlePrecision(field(time, 3, 2), number);
  const float rounded = std::nearbyint(hour);
  if (rounded < 0 || rounded > 23) return;
  const int h = static_cast<int>(rounded);

  const std::string rawDate = field(line, p + 19, 8);
  const std::string date = shownDate(rawDate);
  if (tally.firstDate.empty()) tally.firstDate = date;
  tally.lastDate = date;
  showProgress(progress, rawDate, date, last);

  const std::string speedField = field(line, p + 31, 5);
  const NumericValue speed = numericValue(speedField);
  if (speed.status != NumberStatus::ok) failNumber(speed.status, number);
  const int speeds[] = {300, 1200, 2400, 4800, 9600, 19200};
  bool known = false;
  for (int i = 0; i < 6; ++i) {
    if (speed.value == speeds[i]) {
      ++tally.speedCounts[i];
      known = true;
    }
  }
  if (!known && isSpeedText(speedField)) ++tally.speedTexts[isLocal(speedField) ? 0 : 1];

  if (minute < 30) {
    ++tally.firstHalf[h];
  } else {
    ++tally.secondHalf[h];
  }
}

}  // namespace

records::CallTally referenceTallyBytes(std::string_view bytes, TallyProgress& progress) {
  // What is read: every byte but NUL, up to the first Ctrl-Z.
  std::string text;
  for (const char c : bytes) {
    if (c == 26) break;
    if (c != 0) text += c;
  }

  struct Finish {
    TallyProgress& progress;
    ~Finish() { progress.finish(); }
  } const finish{progress};  // also after a failure
  records::CallTally tally;
  LastDate last;
  std::int64_t number = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    ++number;
    std::string line;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') {
      if (line.size() == kLongestLine) failLineTooLong(number);
      line += text[i];
      ++i;
    }
    if (i < text.size()) {
      const bool crLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      i += crLf ? 2 : 1;
    }
    countLine(tally, line, number, last, progress);
  }

  std::int64_t highest = 0;
  for (int h = 0; h < 24; ++h) highest = std::max({highest, tally.firstHalf[h], tally.secondHalf[h]});
  tally.peak = highest % 2 == 0 ? highest : highest + 1;
  return tally;
}

}  // namespace callers_log
