// The tally against an independent model of the log format.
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

#include "app/hourbar/progress_line.h"
#include "base/failure.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/numeric_value.h"
#include "callers_log/tally_testing.h"
#include "console/console.h"
#include "console/screen.h"
#include "records/call_date.h"
#include "records/call_tally.h"
#include "records/hour_tally.h"

#include "fuzz/check_support.h"

namespace fuzz {

namespace {

using callers_log::NumberStatus;

// ---------------------------------------------------------------------------
// The tally: an independent model of the log format.

constexpr std::size_t kLongestLine = 32767;

// After a failure or an open outcome the tally holds only what was counted up to then, and
// checkOneTally does not compare it.
struct TallyOutcome {
  bool ambiguous = false;  // the format leaves the outcome open: compare invariants only
  bool failed = false;
  base::FailureKind kind = base::FailureKind::ioError;
  std::string message;
  records::CallTally tally;
};

// Must be called only with a status other than ok, since everything but overflow is reported as a
// type mismatch. The wording has to match the real failure text exactly, because checkOneTally
// compares the messages.
void failOnNumber(TallyOutcome& out, NumberStatus status, long lineNumber) {
  out.failed = true;
  const std::string where = "CALLERS.LOG line " + std::to_string(lineNumber);
  if (status == NumberStatus::overflow) {
    out.kind = base::FailureKind::numberOutOfRange;
    out.message = where + ": number out of range";
  } else {
    out.kind = base::FailureKind::notANumber;
    out.message = where + ": type mismatch in a number";
  }
}

std::string fieldOf(const std::string& line, std::size_t start, std::size_t length) {
  // substr throws when it starts past the end, so a line that is too short gives an empty field
  // here; one that ends inside the field gives the part that is there.
  if (start >= line.size()) return {};
  return line.substr(start, length);
}

// A double stored in single precision, without relying on an out-of-range
// conversion.
float single(double value) {
  // The limit lies a little below the largest float. A value between the two becomes infinite,
  // which changes nothing for the comparisons with 0, 23 and 30 made here.
  if (value > 3.4e38) return HUGE_VALF;
  if (value < -3.4e38) return -HUGE_VALF;
  return static_cast<float>(value);
}

// Counts one line; false when the model stops (a failure or an open outcome).
bool countLine(const std::string& line, long lineNumber, TallyOutcome& out) {
  // Only the first match in a line counts, and a line without one is no call, which is not an
  // error. The fields stand at fixed distances from the match: the time at 10, the date at 19 and
  // the speed at 31.
  const std::size_t p = line.find("called at ");
  if (p == std::string::npos) return true;
  const std::string time = fieldOf(line, p + 10, 5);
  const std::string hourText = time.substr(0, 2);
  // The character between hour and minute is skipped without being looked at. 13:45 gives 13 and
  // 45, while a time cut off after 13: leaves the minute text empty.
  const std::string minuteText = time.size() > 3 ? time.substr(3, 2) : std::string();
  const std::string speedText = fieldOf(line, p + 31, 5);

  const callers_log::NumericValue hour = callers_log::numericValue(hourText);
  if (hour.status != NumberStatus::ok) {
    failOnNumber(out, hour.status, lineNumber);
    return false;
  }
  // Rounding comes before the range test, and halves go to the even number in the default rounding
  // mode, so an hour text of .5 counts as hour 0.
  const float rounded = std::nearbyint(single(hour.value));
  const bool hourInRange = rounded >= 0.0f && rounded <= 23.0f;
  // Minute and speed are both read before the hour is judged, because a skipped record needs their
  // status to tell whether the outcome is open. For a counted record the failures still take
  // effect in the order hour, minute, speed.
  const callers_log::NumericValue minute = callers_log::numericValue(minuteText);
  const callers_log::NumericValue speed = callers_log::numericValue(speedText);
  if (!hourInRange) {
    // The record is skipped; whether its other fields are still read (and
    // can fail) is open.
    if (minute.status != NumberStatus::ok || speed.status != NumberStatus::ok) {
      out.ambiguous = true;
      return false;
    }
    return true;
  }
  if (minute.status != NumberStatus::ok) {
    failOnNumber(out, minute.status, lineNumber);
    return false;
  }
  std::string date = fieldOf(line, p + 19, 8);
  for (char& c : date)
    if (isDateControl(static_cast<unsigned char>(c))) c = '?';
  records::CallTally& t = out.tally;
  // An empty date does not settle the first date, so a later call can still supply it. The last
  // date is overwritten by each call, even with an empty text.
  if (t.firstDate.empty()) t.firstDate = date;
  t.lastDate = date;
  if (speed.status != NumberStatus::ok) {
    failOnNumber(out, speed.status, lineNumber);
    return false;
  }
  // A speed that equals none of the known ones is no error: the call still goes into its slot.
  // That is why the invariants allow the speeds to sum to less than the slots.
  for (std::size_t k = 0; k < records::kSpeeds.size(); ++k) {
    if (speed.value == records::kSpeeds[k]) {
      ++t.speedCounts[k];
      break;
    }
  }
  const auto h = static_cast<std::size_t>(rounded);
  // The minute has no range test: 75 counts in the second half of the hour and a negative number
  // in the first.
  if (single(minute.value) < 30.0f) {
    ++t.firstHalf[h];
  } else {
    ++t.secondHalf[h];
  }
  // The peak moves only when a slot passes it, and then to one above that slot. Counts of 1, 2, 3
  // in one slot give peaks of 2, 2, 4, so it stays even and is never below the highest slot.
  if (t.firstHalf[h] > t.peak) t.peak = t.firstHalf[h] + 1;
  if (t.secondHalf[h] > t.peak) t.peak = t.secondHalf[h] + 1;
  return true;
}

// Lines end at CR, CR LF or LF; NUL bytes are dropped; Ctrl-Z ends the log.
TallyOutcome modelTally(std::string_view bytes) {
  TallyOutcome out;
  std::size_t i = 0;
  long lineNumber = 0;
  std::string line;
  // Ctrl-Z is tested here and in the inner loop without being consumed there. A line it cuts short
  // is therefore still counted, and then this test ends the log.
  while (i < bytes.size() && bytes[i] != '\x1A') {
    line.clear();
    ++lineNumber;
    while (i < bytes.size()) {
      const char c = bytes[i];
      if (c == '\x1A') break;
      ++i;
      // Dropped before the length is tested, so NUL bytes do not use up the room of a line.
      if (c == '\0') continue;
      if (c == '\n') break;
      if (c == '\r') {
        // Only a line feed directly after the CR belongs to it. With CR, NUL, LF the LF ends an
        // empty line of its own and raises the line number by one, the case that checkOneTally
        // allows for.
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      line += c;
      // The 32768th character fails the log at once, so the beginning of such a line is never
      // searched for a call.
      if (line.size() > kLongestLine) {
        out.failed = true;
        out.kind = base::FailureKind::invalidArgument;
        out.message = "CALLERS.LOG line " + std::to_string(lineNumber) + " is longer than 32767 characters";
        return out;
      }
    }
    if (!countLine(line, lineNumber, out)) return out;
  }
  return out;
}

std::string compareTallies(const records::CallTally& got, const records::CallTally& want) {
  std::ostringstream diff;
  // Collects every difference instead of stopping at the first; an empty text means that the
  // tallies are equal.
  for (std::size_t h = 0; h < 24; ++h) {
    if (got.firstHalf[h] != want.firstHalf[h])
      diff << "firstHalf[" << h << "] " << got.firstHalf[h] << " != " << want.firstHalf[h] << "; ";
    if (got.secondHalf[h] != want.secondHalf[h])
      diff << "secondHalf[" << h << "] " << got.secondHalf[h] << " != " << want.secondHalf[h] << "; ";
  }
  for (std::size_t k = 0; k < 6; ++k)
    if (got.speedCounts[k] != want.speedCounts[k])
      diff << "speedCounts[" << k << "] " << got.speedCounts[k] << " != " << want.speedCounts[k] << "; ";
  if (got.peak != want.peak) diff << "peak " << got.peak << " != " << want.peak << "; ";
  if (got.firstDate != want.firstDate)
    diff << "firstDate " << shown(got.firstDate) << " != " << shown(want.firstDate) << "; ";
  if (got.lastDate != want.lastDate)
    diff << "lastDate " << shown(got.lastDate) << " != " << shown(want.lastDate) << "; ";
  return diff.str();
}

// What holds for every tally, whatever the log.
std::string tallyInvariants(const records::CallTally& t) {
  // Needs no model, so it also holds the real tally to account where the model leaves the outcome
  // open.
  std::int64_t highest = 0, slotSum = 0, speedSum = 0;
  for (std::size_t h = 0; h < 24; ++h) {
    if (t.firstHalf[h] < 0 || t.secondHalf[h] < 0) return "negative slot count";
    highest = std::max({highest, t.firstHalf[h], t.secondHalf[h]});
    slotSum += t.firstHalf[h] + t.secondHalf[h];
  }
  for (std::int64_t c : t.speedCounts) {
    if (c < 0) return "negative speed count";
    speedSum += c;
  }
  if (speedSum > slotSum) return "more calls at known speeds than calls in the slots";
  // Follows from the way the peak rises: it starts at 0 and is passed by a slot one above it,
  // which lifts it by 2.
  if (t.peak % 2 != 0) return "odd peak " + std::to_string(t.peak);
  if (t.peak < highest || t.peak > highest + 2)
    return "peak " + std::to_string(t.peak) + " against highest slot " + std::to_string(highest);
  // The first counted call already lifts the peak to 2, so a peak of 0 and empty slots can occur
  // only together.
  if ((t.peak == 0) != (slotSum == 0)) return "peak 0 does not match no call";
  for (const std::string* date : {&t.firstDate, &t.lastDate}) {
    if (date->size() > 8) return "date longer than 8 bytes: " + shown(*date);
    for (char c : *date)
      if (isDateControl(static_cast<unsigned char>(c))) return "control byte in a date: " + shown(*date);
  }
  if (slotSum == 0 && (!t.firstDate.empty() || !t.lastDate.empty())) return "a date without a counted call";
  return {};
}

// The progress line of the last counted call stands on row 13, yellow on blue.
std::string progressLineInvariant(const records::CallTally& t, const console::Screen& screen) {
  // Without a counted call there is no date to announce, so nothing is asked of the row.
  if (t.peak == 0) return {};
  const std::string text = "Processing records for " + t.lastDate;
  // The fixed words take 23 characters, so a date of 8 makes 31 and the text begins in column 25.
  // With an empty date it begins in column 29. Columns count from 1, hence the column - 1 in the
  // comparison below.
  const int column = 40 - static_cast<int>(text.size()) / 2;
  const std::string row = console::rowText(screen, 13);
  if (row.compare(static_cast<std::size_t>(column - 1), text.size(), text) != 0)
    return "row 13 reads " + shown(row) + ", not " + shown(text) + " from column " + std::to_string(column);
  for (int c = column; c < column + static_cast<int>(text.size()); ++c) {
    const console::Cell& cell = console::cellAt(screen, 13, c);
    if (cell.fg != 14 || cell.bg != 1) return "progress line not yellow on blue in column " + std::to_string(c);
  }
  return {};
}

// One tally of the bytes against the model: `run` tallies them with a
// progress line on `console`.
template <typename Run>
std::string checkOneTally(std::string_view bytes, const TallyOutcome& model, Run run) {
  // A new console for each run, so that a progress line left by an earlier run cannot satisfy the
  // check.
  console::Console console;
  records::CallTally got;
  try {
    app::ProgressLine progress(console);
    got = run(progress);
  } catch (const base::Failure& failure) {
    if (model.ambiguous) {
      // Where the model leaves the outcome open, only the two number failures are acceptable,
      // since the doubt is just about whether bad fields get read.
      const bool known =
          failure.kind == base::FailureKind::numberOutOfRange || failure.kind == base::FailureKind::notANumber;
      return known ? std::string() : "unexpected failure " + describeFailure(failure);
    }
    if (!model.failed) return "failure " + describeFailure(failure) + " on a log the model counts";
    std::string want = model.message;
    std::string message = failure.what();
    // The length is given because the NUL would otherwise end the literal after the CR. The pair
    // is looked for anywhere in the log, not only before the failing line.
    if (bytes.find(std::string_view("\r\0", 2)) != std::string_view::npos) {
      // A NUL between CR and LF: whether they still form one line end only
      // moves the line numbers, so compare the messages without them.
      const auto withoutNumber = [](std::string text) {
        const std::size_t digits = text.find_first_of("0123456789");
        const std::size_t after = text.find_first_not_of("0123456789", digits);
        if (digits != std::string::npos) text.erase(digits, after - digits);
        return text;
      };
      want = withoutNumber(want);
      message = withoutNumber(message);
    }
    if (failure.kind != model.kind || message != want)
      return "failure " + describeFailure(failure) + ", expected " + kindName(model.kind) + " " + shown(model.message);
    return {};
  } catch (const std::exception& e) {
    return std::string("exception other than base::Failure: ") + e.what();
  }
  // Invariants and progress line are checked before the open outcome returns, so they apply to
  // every tally that comes back.
  if (std::string broken = tallyInvariants(got); !broken.empty()) return broken;
  if (std::string broken = progressLineInvariant(got, console.screen); !broken.empty()) return broken;
  if (model.ambiguous) return {};
  if (model.failed) return "no failure, expected " + std::string(kindName(model.kind)) + " " + shown(model.message);
  if (std::string diff = compareTallies(got, model.tally); !diff.empty()) return "tally differs: " + diff;
  return {};
}

}  // namespace

std::string checkTally(std::string_view bytes) {
  // Worked out once and used for all three runs, which must agree with it whatever their options.
  const TallyOutcome model = modelTally(bytes);
  if (std::string broken = checkOneTally(
          bytes, model, [&](callers_log::TallyProgress& progress) { return callers_log::tallyBytes(bytes, progress); });
      !broken.empty())
    return broken;
  // Again with read and segment boundaries, a scan and a number of worker
  // threads chosen by the bytes themselves, so that over time every way of
  // reading meets every kind of input.
  std::uint64_t hash = 1469598103934665603ULL;
  // The options come from the input alone, so a failing input repeats with the same ones.
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  callers_log::ScanOptions options;
  options.readSize = 1 + hash % 157;
  // Dividing by the modulus just used leaves a fresh value for the next choice. A hash of 1000
  // gives a read size of 59, then 6 for scan 0, then 2 for 3 segments; the segment size gets
  // nothing added and one worker runs.
  hash /= 157;
  options.kind = static_cast<callers_log::ScanKind>(hash % 3);
  hash /= 3;
  const auto describe = [&] {
    return " (read size " + std::to_string(options.readSize) + ", scan " +
           std::to_string(static_cast<int>(options.kind)) + ", segments of " + std::to_string(options.segmentSize) +
           " bytes, " + std::to_string(options.workers) + " workers)";
  };
  // Holds the options by reference, so the last run uses the segment size and worker count set
  // after this point, and describe reports them.
  const auto withOptions = [&](callers_log::TallyProgress& progress) {
    return callers_log::tallyBytesWith(bytes, options, progress);
  };
  // This run changes only the read size and the scan; segment size and workers keep the defaults
  // of ScanOptions.
  if (std::string broken = checkOneTally(bytes, model, withOptions); !broken.empty()) return broken + describe();
  // At most a dozen segments: each segment looks for its first line start
  // over up to a line's length, so tiny segments of long lines would only
  // make the fuzzer slow.
  const std::size_t segments = 1 + hash % 12;
  hash /= 12;
  // An input shorter than the number of segments would give a size of 0, so it is raised to 1. The
  // added 0 to 6 bytes move the boundaries off the even split.
  options.segmentSize = std::max<std::size_t>(1, bytes.size() / segments) + hash % 7;
  hash /= 7;
  options.workers = 1 + static_cast<int>(hash % 3);
  if (std::string broken = checkOneTally(bytes, model, withOptions); !broken.empty()) return broken + describe();
  return {};
}

}  // namespace fuzz
