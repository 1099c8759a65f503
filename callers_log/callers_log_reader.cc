#include "callers_log/callers_log_reader.h"

#include <cmath>
#include <limits>

#include "base/log_input.h"
#include "base/trim.h"
#include "callers_log/numeric_value.h"
#include "callers_log/record_fields.h"
#include "records/call_date.h"

namespace callers_log {

namespace {

constexpr std::size_t kReadSize = 128 * 1024;

// The next byte that is not NUL, without taking it; -1 at the end of the log.
int peekByte(CallersLogReader& r) {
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
bool readLine(CallersLogReader& r) {
  if (peekByte(r) < 0) return false;
  r.line.clear();
  ++r.lineNumber;
  for (;;) {
    const int c = peekByte(r);
    if (c < 0) return true;
    // The bytes up to the next line end, NUL, Ctrl-Z or the buffer's end at once.
    std::size_t run = r.pos;
    while (run < r.end) {
      const char b = r.buffer[run];
      if (b == '\n' || b == '\r' || b == 0 || b == 26) break;
      ++run;
    }
    if (run > r.pos) {
      if (r.line.size() + (run - r.pos) > kMaxLineLength) throwLineTooLong(r.lineNumber);
      r.line.append(r.buffer.data() + r.pos, run - r.pos);
      r.pos = run;
      continue;
    }
    ++r.pos;
    if (c == '\n') return true;
    if (c == '\r') {
      if (peekByte(r) == '\n') ++r.pos;
      return true;
    }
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

// A speed as whole bits per second; 0 for a value that is no whole positive number.
std::int64_t bpsOf(double speed) {
  if (!(speed >= 1 && speed < 9.0e15) || std::floor(speed) != speed) return 0;
  return static_cast<std::int64_t>(speed);
}

// A minute within its half of the hour: below 30 (0 to 29) or not (30 to 59).
int minuteOf(float minute) {
  if (minute < 30) return minute < 0 ? 0 : static_cast<int>(minute);
  return minute < 60 ? static_cast<int>(minute) : 30;
}

// The record in `r.line`, if the line is one that counts.
bool takeRecord(CallersLogReader& r, records::CallRecord& record) {
  const std::string_view line = r.line;
  const std::size_t p = line.find(kRecordMarker);
  if (p == std::string_view::npos) return false;

  const std::string_view time = field(line, p + kTimeOffset, kTimeLength);
  const float hour = singleValue(time.substr(0, 2), r.lineNumber);
  const float minute = singleValue(time.size() > 3 ? time.substr(3, 2) : std::string_view(), r.lineNumber);
  const float rounded = std::nearbyint(hour);          // halfway goes to even
  if (!(rounded >= 0 && rounded <= 23)) return false;  // a damaged record counts nowhere

  const std::string_view rawDate = field(line, p + kDateOffset, kDateLength);
  for (std::size_t i = 0; i < rawDate.size(); ++i) r.date[i] = records::dateByte(rawDate[i]);
  record.dateText = std::string_view(r.date.data(), rawDate.size());
  record.date = records::dateOfField(record.dateText);

  const std::string_view speedField = field(line, p + kSpeedOffset, kSpeedLength);
  const NumericValue speed = numericValue(speedField);
  if (speed.status != NumberStatus::ok) throwNumberFailure(speed.status, r.lineNumber);

  record.hour = static_cast<int>(rounded);
  record.minute = minuteOf(minute);
  record.name = base::trimBlanks(line.substr(0, p));
  switch (speedTextOf(speedField.data(), speedField.size())) {
    case SpeedText::number: record.connection = records::Connection::modem; break;
    case SpeedText::local: record.connection = records::Connection::local; break;
    case SpeedText::other: record.connection = records::Connection::other; break;
  }
  record.bps = bpsOf(speed.value);
  return true;
}

}  // namespace

bool isCallersRecordLine(std::string_view line) { return line.find(kRecordMarker) != std::string_view::npos; }

void startReading(CallersLogReader& reader, const base::ByteSource& source) {
  reader.source = source;
  reader.buffer.resize(kReadSize);
  reader.pos = reader.end = 0;
  reader.ended = false;
  reader.line.clear();
  reader.line.reserve(1024);
  reader.lineNumber = 0;
}

bool nextRecord(CallersLogReader& reader, records::CallRecord& record) {
  while (readLine(reader)) {
    // A byte-order mark at the start of the log is no part of the first name.
    if (reader.lineNumber == 1)
      reader.line.erase(0, reader.line.size() - base::withoutByteOrderMark(reader.line).size());
    if (takeRecord(reader, record)) return true;
  }
  return false;
}

}  // namespace callers_log
