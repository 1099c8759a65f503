#pragma once

// What the fast tally keeps while it runs apart from the counts: the first
// and last dates of the counted calls, and the run of calls of the last date
// not yet handed on to the tally's progress. A call of the same date field
// as the last one costs a compare and an increment; the run is handed on
// when the date changes, before the progress shows anything, before a
// failure and at the end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "callers_log/callers_log_layout.h"
#include "callers_log/log_reading.h"
#include "callers_log/record_fields.h"
#include "callers_log/tally_progress.h"
#include "records/call_date.h"
#include "records/call_tally.h"

namespace callers_log {

static_assert(kDateLength <= TallyProgress::kMaxLabelLength);

// What the tally keeps while it runs, apart from the counts.
struct Recorder {
  explicit Recorder(TallyProgress& p) : progress(p) {}
  TallyProgress& progress;
  records::CallTally tally;
  bool counted = false;  // at least one call was counted
  char firstDate[kDateLength] = {};
  std::size_t firstLength = 0;
  char rawDate[kDateLength] = {};  // the last date field as it stood in the log
  char date[kDateLength] = {};     // the same, made safe (records::dateByte)
  std::size_t dateLength = 0;
  std::uint32_t pending = 0;  // calls of the last date not yet handed on
  bool continued = false;     // those carry on calls of the same field already handed on
};

// Hands the pending calls on to the progress.
inline void handOn(Recorder& r) {
  if (r.pending == 0) return;
  r.progress.counted(std::string_view(r.date, r.dateLength), r.pending, r.continued);
  r.pending = 0;
  r.continued = true;
}

// `count` calls of a date field other than the last one: the pending calls
// handed on, the new date kept, first and made safe.
[[gnu::noinline]] inline void startDate(Recorder& r, const char* date, std::size_t n, std::uint32_t count) {
  handOn(r);
  n = std::min(n, kDateLength);  // a field is never longer; said here for the compiler
  if (n == kDateLength) {
    std::memcpy(r.rawDate, date, kDateLength);  // a whole date in one move
  } else {
    std::memcpy(r.rawDate, date, n);
  }
  for (std::size_t i = 0; i < n; ++i) r.date[i] = records::dateByte(date[i]);
  r.dateLength = n;
  if (r.firstLength == 0) {
    std::memcpy(r.firstDate, r.date, n);
    r.firstLength = n;
  }
  r.counted = true;
  r.pending = count;
  r.continued = false;
}

// Whether the date field equals the last one.
inline bool sameRawDate(const Recorder& r, const char* date, std::size_t n) {
  return r.counted && n == r.dateLength && sameDateText(date, r.rawDate, n);
}

// A counted call's date, inlined where records are counted.
inline void countDate(Recorder& r, const char* date, std::size_t n) {
  if (sameRawDate(r, date, n)) {
    ++r.pending;
    return;
  }
  startDate(r, date, n, 1);
}

// `count` calls in a row with the date `date`.
inline void countDates(Recorder& r, const char* date, std::size_t n, std::uint32_t count) {
  if (count == 0) return;
  if (sameRawDate(r, date, n)) {
    r.pending += count;
    return;
  }
  startDate(r, date, n, count);
}

// A block was counted: the progress shows it when it is time to.
inline void refreshProgress(Recorder& r) {
  handOn(r);
  r.progress.refresh();
}

// Before a read that may wait: the progress shows everything counted.
inline void flushProgress(Recorder& r) {
  handOn(r);
  r.progress.flush();
}

// Ends the progress when the tally ends, also by a failure, so that it
// shows every call counted before it (a failure hands the pending calls on
// before it is thrown).
struct ProgressFinish {
  Recorder& recorder;
  ~ProgressFinish() { recorder.progress.finish(); }
};

}  // namespace callers_log
