#pragma once

// What the fast tally keeps while it runs apart from the counts: the first
// and last dates and the progress line of each counted call, drawn through
// the console's progress-line operations, its echo batched.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "callers_log/callers_log_layout.h"
#include "callers_log/log_reading.h"
#include "callers_log/record_fields.h"
#include "console/console.h"
#include "console/progress_line.h"
#include "records/call_tally.h"

namespace callers_log {

// What the tally keeps while it runs, apart from the counts.
struct Recorder {
  explicit Recorder(console::Console& c) : console(c) {
    std::memcpy(progress, kProgressPrefix.data(), kProgressPrefix.size());
  }
  console::Console& console;
  records::CallTally tally;
  bool counted = false;  // at least one call was counted
  char firstDate[kDateLength] = {};
  std::size_t firstLength = 0;
  char rawDate[kDateLength] = {};  // the last date field as it stood in the log
  std::size_t rawLength = 0;
  // The progress text; the last date, made safe, stands after the prefix.
  char progress[kProgressPrefix.size() + kDateLength] = {};
  std::size_t dateLength = 0;
  std::uint64_t changesAfterProgress = 0;  // the screen's change count right after the last progress line
  console::EchoBatch echo;  // progress texts for standard output not yet handed to the console
};

// Hands the batched progress texts to the console.
inline void flushEcho(Recorder& r) { console::flushEchoBatch(r.console, r.echo); }

// Flushes the batched echo when the tally ends, also by a failure, so that
// standard output holds the text of every call counted before it.
struct EchoFlush {
  Recorder& recorder;
  ~EchoFlush() { flushEcho(recorder); }
};

inline bool echoing(const Recorder& r) { return console::echoing(r.console); }

// Echoes the progress text as printLine would, without touching the screen.
inline void echoProgress(Recorder& r) {
  console::batchEchoLine(r.console, r.echo, r.progress, kProgressPrefix.size() + r.dateLength);
}

// Whether the screen shows exactly what the progress line's three operations
// would leave, so that only its text needs echoing.
inline bool progressShown(const Recorder& r) { return console::progressLineShown(r.console, r.changesAfterProgress); }

// Whether the date field equals the last one.
inline bool sameRawDate(const Recorder& r, const char* date, std::size_t n) {
  return n == r.rawLength && sameDateText(date, r.rawDate, n);
}

// Shows the new date of the progress line when the screen still shows the
// last progress line, whose text had as many characters: the three screen
// operations would rewrite the same cells in the same colours, and only the
// date's characters differ.
inline void redrawProgressDate(Recorder& r) {
  const std::string_view text(r.progress, kProgressPrefix.size() + r.dateLength);
  r.changesAfterProgress = console::redrawProgressLineFrom(r.console, text, kProgressPrefix.size());
}

// A counted call's date: the first and last dates, and the progress line.
inline void countDate(Recorder& r, const char* date, std::size_t n) {
  n = std::min(n, kDateLength);  // a field is never longer; said here for the compiler
  const bool sameDate = r.counted && sameRawDate(r, date, n);
  const bool shown = r.counted && progressShown(r) && n == r.dateLength;
  if (!sameDate) {
    std::memcpy(r.rawDate, date, n);
    r.rawLength = n;
    for (std::size_t i = 0; i < n; ++i) r.progress[kProgressPrefix.size() + i] = records::dateByte(date[i]);
    r.dateLength = n;
  }
  if (r.firstLength == 0) {
    std::memcpy(r.firstDate, r.progress + kProgressPrefix.size(), r.dateLength);
    r.firstLength = r.dateLength;
  }
  r.counted = true;
  if (shown) {
    if (!sameDate) redrawProgressDate(r);
    if (echoing(r)) echoProgress(r);
    return;
  }
  flushEcho(r);  // printLine echoes its text itself: keep the order
  const std::string_view text(r.progress, kProgressPrefix.size() + r.dateLength);
  r.changesAfterProgress = console::drawProgressLine(r.console, text);
}

// countDate for the common case, inlined where records are counted: the
// same date as the last one, still on the screen.
inline void countSameDateOr(Recorder& r, const char* date, std::size_t n) {
  if (r.counted && sameRawDate(r, date, n) && progressShown(r)) {
    if (echoing(r)) echoProgress(r);
    return;
  }
  countDate(r, date, n);
}

// `count` calls in a row with the date `date`.
inline void countDates(Recorder& r, const char* date, std::size_t n, std::uint32_t count) {
  if (count == 0) return;
  countDate(r, date, n);
  if (progressShown(r)) {
    if (echoing(r)) {
      for (std::uint32_t i = 1; i < count; ++i) echoProgress(r);
    }
    return;
  }
  for (std::uint32_t i = 1; i < count; ++i) countDate(r, date, n);
}

}  // namespace callers_log
