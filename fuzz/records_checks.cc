// hourgraph's record reader against the fast tally.
#include "fuzz/checks.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "app/hourbar/options.h"
#include "base/byte_source.h"
#include "base/failure.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/numeric_value.h"
#include "callers_log/tally_progress.h"
#include "callers_log/tally_testing.h"
#include "console/cp437.h"
#include "console/frame.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "records/call_date.h"
#include "records/call_tally.h"
#include "records/hour_tally.h"

#include "fuzz/check_support.h"

namespace fuzz {

namespace {

using callers_log::NumberStatus;

}  // namespace

namespace {

// A tally or the failure that ended it, with the failure's line.
struct RecordsOutcome {
  // Filled only when the whole input was counted, so its presence tells success from failure;
  // after a success the other two fields keep their defaults.
  std::optional<records::HourTally> tally;
  std::string failure;
  long long lineNumber = 0;
};

std::string describeOutcome(const RecordsOutcome& o) {
  return o.tally ? "a tally of " + std::to_string(o.tally->calls) + " calls"
                 : "failure " + shown(o.failure) + " at line " + std::to_string(o.lineNumber);
}

// The first argument is the expected table and the second the one under test, which fixes the
// order in the messages. Only the first difference is reported.
std::string sameTables(const records::CallTally& a, const records::CallTally& b) {
  if (a.firstHalf != b.firstHalf || a.secondHalf != b.secondHalf) return "different slot counts";
  if (a.peak != b.peak) return "peak " + std::to_string(b.peak) + " instead of " + std::to_string(a.peak);
  if (a.speedCounts != b.speedCounts) return "different speed counts";
  if (a.firstDate != b.firstDate) return "first date " + shown(b.firstDate) + " instead of " + shown(a.firstDate);
  if (a.lastDate != b.lastDate) return "last date " + shown(b.lastDate) + " instead of " + shown(a.lastDate);
  return {};
}

RecordsOutcome fastTallyOf(std::string_view bytes) {
  RecordsOutcome o;
  try {
    callers_log::NoProgress progress;
    records::HourTally t;
    // The fast path yields a call tally, which addLogTally adds to an empty hour tally so that
    // both ways of counting end in the same type.
    records::addLogTally(t, callers_log::tallyBytes(bytes, progress));
    o.tally = t;
  } catch (const base::Failure& f) {
    o.failure = f.what();
    o.lineNumber = f.lineNumber;
  }
  return o;
}

// The records of `bytes` counted one by one; "" or what a record broke.
RecordsOutcome recordTallyOf(std::string_view bytes, std::string& broken) {
  RecordsOutcome o;
  try {
    callers_log::CallersLogReader reader;
    base::ByteSource source;
    source.bytes = bytes;
    callers_log::startReading(reader, source);
    records::HourTally t;
    records::CallRecord record;
    while (callers_log::nextRecord(reader, record)) {
      // Once a record has broken a rule, later ones are counted but not examined. Within one
      // record a later test overwrites an earlier one, so a bad hour together with a bad minute is
      // reported as the minute.
      if (broken.empty()) {
        if (record.hour < 0 || record.hour > 23) broken = "hour " + std::to_string(record.hour);
        if (record.minute < 0 || record.minute > 59) broken = "minute " + std::to_string(record.minute);
        if (record.dateText.size() > 8 || std::any_of(record.dateText.begin(), record.dateText.end(),
                                                      [](char c) { return isControl(static_cast<unsigned char>(c)); }))
          broken = "date text " + shown(record.dateText);
        if (!record.name.empty() && (record.name.front() == ' ' || record.name.front() == '\t' ||
                                     record.name.back() == ' ' || record.name.back() == '\t'))
          broken = "name with blanks around it " + shown(record.name);
        if (record.bps < 0) broken = "negative speed";
        // The line number is read before the next call of nextRecord, while the reader still
        // stands at this record.
        if (!broken.empty()) broken += " in the record of line " + std::to_string(reader.lineNumber);
      }
      records::countRecord(t, record);
    }
    o.tally = t;
  } catch (const base::Failure& f) {
    o.failure = f.what();
    o.lineNumber = f.lineNumber;
  }
  return o;
}

// Success or failure, the failure text and its line number must all agree before any count is
// looked at. Two equal failures are a match, and the return after this test keeps the missing
// tallies from being dereferenced.
std::string sameOutcome(const RecordsOutcome& want, const RecordsOutcome& got) {
  if (want.tally.has_value() != got.tally.has_value() || want.failure != got.failure ||
      want.lineNumber != got.lineNumber)
    return describeOutcome(got) + " instead of " + describeOutcome(want);
  if (!want.tally) return {};
  if (want.tally->calls != got.tally->calls)
    return std::to_string(got.tally->calls) + " calls instead of " + std::to_string(want.tally->calls);
  // Only whether each date is readable is compared here; the date texts themselves are compared in
  // sameTables.
  if (records::validDate(want.tally->firstDate) != records::validDate(got.tally->firstDate) ||
      records::validDate(want.tally->lastDate) != records::validDate(got.tally->lastDate))
    return "different readable dates";
  if (want.tally->connections != got.tally->connections) return "different connections (speed texts)";
  return sameTables(want.tally->table, got.tally->table);
}

}  // namespace

// The fast tally is the reference. The record by record count must match it, failures included,
// and then so must the sum of two fast tallies over the same bytes.
std::string checkRecords(std::string_view bytes) {
  const RecordsOutcome fast = fastTallyOf(bytes);
  std::string broken;
  const RecordsOutcome records = recordTallyOf(bytes, broken);
  if (!broken.empty()) return broken;
  if (std::string different = sameOutcome(fast, records); !different.empty()) return "records: " + different;

  // Two logs cut after a line feed count as the whole, when nothing ends the
  // first one early (a Ctrl-Z) and neither fails.
  std::uint64_t hash = 1469598103934665603ULL;
  // The cut depends on nothing but the bytes, so a failing input fails again at the same place.
  // The xor and multiply let each byte influence it, and the empty input is kept away from the
  // modulo below.
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  const std::size_t from = bytes.empty() ? 0 : hash % bytes.size();
  // The search runs forward from the hashed position, so no line is split. In a log of 4 bytes
  // with line feeds at 1 and 3, position 2 cuts after byte 3 and leaves the second log empty; with
  // no line feed from there on, there is nothing to compare.
  const std::size_t lf = bytes.find('\n', from);
  if (lf == std::string_view::npos || !fast.tally) return {};
  const std::string_view first = bytes.substr(0, lf + 1);
  if (first.find('\x1A') != std::string_view::npos) return {};
  const RecordsOutcome a = fastTallyOf(first);
  const RecordsOutcome b = fastTallyOf(bytes.substr(lf + 1));
  if (!a.tally || !b.tally) return {};
  records::HourTally joined = *a.tally;
  // The earlier half has to be the one added to, as the joined tally is compared with the whole
  // for its first and last date too.
  records::addHourTally(joined, *b.tally);
  // The failure text and line number stay at their defaults, which are also those of the
  // successful whole, so sameOutcome goes on to the counts.
  RecordsOutcome two;
  two.tally = joined;
  if (std::string different = sameOutcome(fast, two); !different.empty())
    return "two logs cut at " + std::to_string(lf + 1) + ": " + different;
  return {};
}

}  // namespace fuzz
