#include "callers_log/reference_tally.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "callers_log/log_reading.h"
#include "records/call_date.h"

namespace callers_log {

namespace {

// The log as a sequence of lines: NUL bytes dropped, Ctrl-Z the end; CR, LF
// and CR LF end a line.
struct LineReader {
  LogSource source;
  std::vector<char> buffer;
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;        // no byte remains, or the next one is Ctrl-Z
  char line[kMaxLineLength];
  std::size_t length = 0;
  std::int64_t number = 0;   // of the line last read, from 1
};

// The next byte that is not NUL, without taking it; -1 at the end of the log.
int peekByte(LineReader& r) {
  for (;;) {
    if (r.ended) return -1;
    if (r.pos == r.end) {
      r.pos = 0;
      r.end = readLogBytes(r.source, r.buffer.data(), r.buffer.size());
      if (r.end == 0) {
        r.ended = true;
        return -1;
      }
    }
    const char c = r.buffer[r.pos];
    if (c == 26) {
      r.ended = true;  // nothing after it is read
      return -1;
    }
    if (c != 0) return static_cast<unsigned char>(c);
    ++r.pos;
  }
}

// Reads the next line into `r.line`; false at the end of the log.
bool readLine(LineReader& r) {
  if (peekByte(r) < 0) return false;
  r.length = 0;
  ++r.number;
  for (;;) {
    const int c = peekByte(r);
    if (c < 0) return true;
    ++r.pos;
    if (c == '\n') return true;
    if (c == '\r') {
      if (peekByte(r) == '\n') ++r.pos;
      return true;
    }
    if (r.length == kMaxLineLength) throwLineTooLong(r.number);
    r.line[r.length++] = static_cast<char>(c);
  }
}

// The field of `line` at `offset` (from 0), cut at the end of the line.
std::string_view field(std::string_view line, std::size_t offset, std::size_t length) {
  if (offset >= line.size()) return {};
  return line.substr(offset, length);
}

// The numeric value of `text` held in single precision.
float singleValue(std::string_view text, std::int64_t lineNumber) {
  const NumericValue v = numericValue(text);
  if (v.status != NumberStatus::ok) throwNumberFailure(v.status, lineNumber);
  if (std::fabs(v.value) > std::numeric_limits<float>::max()) throwNumberFailure(NumberStatus::overflow, lineNumber);
  return static_cast<float>(v.value);
}

// Counts a speed in its counter, or, when it is none of the six and its
// field a text (not starting like a number), as LOCAL or another text.
void countSpeed(records::CallTally& tally, double speed, std::string_view text) {
  for (std::size_t i = 0; i < records::kSpeeds.size(); ++i) {
    if (speed == records::kSpeeds[i]) {
      ++tally.speedCounts[i];
      return;
    }
  }
  std::string word;
  for (const char c : text)
    if (c != ' ' && c != '\t') word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos || std::string_view("0123456789+-.&").find(text[first]) != std::string_view::npos)
    return;
  const std::string_view trimmed = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  ++tally.speedTexts[word == "LOCAL" && trimmed.size() == 5 ? 0 : 1];
}

// The date field of the call counted last, as it stood in the log.
struct LastDate {
  bool counted = false;
  std::string field;
};

// One line of the log: a call record when it holds the marker.
void countLine(records::CallTally& tally, std::string_view line, std::int64_t lineNumber, LastDate& last,
               base::TallyProgress& progress) {
  const std::size_t p = line.find(kRecordMarker);
  if (p == std::string_view::npos) return;

  const std::string_view time = field(line, p + kTimeOffset, kTimeLength);
  const float hour = singleValue(time.substr(0, 2), lineNumber);
  const float minute = singleValue(time.size() > 3 ? time.substr(3, 2) : std::string_view(), lineNumber);
  const float rounded = std::nearbyint(hour);  // halfway goes to even
  if (!(rounded >= 0 && rounded <= 23)) return;  // a damaged record counts nowhere
  const auto h = static_cast<std::size_t>(rounded);

  char date[kDateLength];
  const std::string_view rawDate = field(line, p + kDateOffset, kDateLength);
  for (std::size_t i = 0; i < rawDate.size(); ++i) date[i] = records::dateByte(rawDate[i]);
  const std::string_view dateText(date, rawDate.size());
  if (tally.firstDate.empty()) tally.firstDate = dateText;
  tally.lastDate = dateText;

  const bool continued = last.counted && last.field == rawDate;
  last.counted = true;
  last.field = rawDate;
  progress.counted(dateText, 1, continued);

  const NumericValue speed = numericValue(field(line, p + kSpeedOffset, kSpeedLength));
  if (speed.status != NumberStatus::ok) throwNumberFailure(speed.status, lineNumber);
  countSpeed(tally, speed.value, field(line, p + kSpeedOffset, kSpeedLength));

  if (minute < 30) {
    ++tally.firstHalf[h];
  } else {
    ++tally.secondHalf[h];
  }
  if (tally.firstHalf[h] > tally.peak) tally.peak = tally.firstHalf[h] + 1;
  if (tally.secondHalf[h] > tally.peak) tally.peak = tally.secondHalf[h] + 1;
}

}  // namespace

records::CallTally referenceTallyBytes(std::string_view bytes, std::size_t readSize, base::TallyProgress& progress) {
  auto reader = std::make_unique<LineReader>();
  reader->source.bytes = bytes;
  reader->buffer.resize(readSize);
  struct Finish {
    base::TallyProgress& progress;
    ~Finish() { progress.finish(); }
  } const finish{progress};  // also after a failure
  records::CallTally tally;
  LastDate last;
  while (readLine(*reader))
    countLine(tally, std::string_view(reader->line, reader->length), reader->number, last, progress);
  return tally;
}

}  // namespace callers_log
