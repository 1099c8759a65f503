/*
 * Holds the record-by-record reader to the fast tally: one log goes through both paths and the two
 * outcomes, tally or failure, must match. Real and fuzz logs cover ordinary input, and short
 * made-up logs cover line ends, odd fields and failures. Agreement alone would miss a mistake
 * shared by both paths, so further tests spell out expected failure texts, record fields, and week
 * and day counts by hand. Each run starts with a fresh reader, which must be given its source by
 * startReading before the first nextRecord.
 */
#include "callers_log/callers_log_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "callers_log/tally.h"
#include "callers_log/tally_progress.h"
#include "records/call_date.h"
#include "records/hour_tally.h"
#include "tests/process.h"

namespace callers_log {
namespace {

// Either the tally or the failure that ended the run. Without a failure, kind and lineNumber keep
// their defaults on both paths, so they can be compared without asking first whether anything
// failed.
struct Outcome {
  std::optional<records::CallTally> tally;
  std::string failure;
  base::FailureKind kind = base::FailureKind::ioError;
  long long lineNumber = 0;
};

// Every record of `log` read one by one and counted into an hour tally.
Outcome byRecords(const std::string& log) {
  Outcome o;
  try {
    CallersLogReader reader;
    base::ByteSource source;
    source.bytes = log;
    startReading(reader, source);
    records::HourTally tally;
    // Reused for each record. Its views point into the reader, so a record has to be counted
    // before the next one is read.
    records::CallRecord record;
    while (nextRecord(reader, record)) records::countRecord(tally, record);
    // Reached only when the whole log was read. A failure part way leaves the tally empty, and the
    // records counted before it are not reported.
    o.tally = tally.table;
  } catch (const base::Failure& f) {
    o.failure = f.what();
    o.kind = f.kind;
    o.lineNumber = f.lineNumber;
  }
  return o;
}

// The same log through tallyBytes in one call, with failures caught into the same fields as in
// byRecords so that the two outcomes compare field by field.
Outcome byFastTally(const std::string& log) {
  Outcome o;
  try {
    NoProgress progress;
    o.tally = tallyBytes(log, progress);
  } catch (const base::Failure& f) {
    o.failure = f.what();
    o.kind = f.kind;
    o.lineNumber = f.lineNumber;
  }
  return o;
}

// The ASSERT lines return from this function only, so a caller's loop goes on to its next log
// after a mismatch; `what` tells which log it was.
void expectSameAsFastTally(const std::string& log, const std::string& what) {
  const Outcome want = byFastTally(log);
  const Outcome got = byRecords(log);
  ASSERT_EQ(want.failure, got.failure) << what;
  EXPECT_EQ(want.kind, got.kind) << what;
  EXPECT_EQ(want.lineNumber, got.lineNumber) << what;
  ASSERT_EQ(want.tally.has_value(), got.tally.has_value()) << what;
  // Both outcomes hold a tally or neither does by now. With neither, both failed alike and there
  // is no table to read.
  if (!want.tally) return;
  EXPECT_EQ(want.tally->firstHalf, got.tally->firstHalf) << what;
  EXPECT_EQ(want.tally->secondHalf, got.tally->secondHalf) << what;
  EXPECT_EQ(want.tally->peak, got.tally->peak) << what;
  EXPECT_EQ(want.tally->speedCounts, got.tally->speedCounts) << what;
  // The counts above come out the same in whatever order the records arrive; the first and last
  // date texts also depend on that order.
  EXPECT_EQ(want.tally->firstDate, got.tally->firstDate) << what;
  EXPECT_EQ(want.tally->lastDate, got.tally->lastDate) << what;
}

// Names are copied out into `names` while the reader still holds them. The reader ends with this
// function, so the name views in the returned records must not be used, only their plain values.
std::vector<records::CallRecord> recordsOf(const std::string& log, std::vector<std::string>& names) {
  CallersLogReader reader;
  base::ByteSource source;
  source.bytes = log;
  startReading(reader, source);
  std::vector<records::CallRecord> records;
  records::CallRecord record;
  while (nextRecord(reader, record)) {
    names.emplace_back(record.name);
    records.push_back(record);
  }
  return records;
}

TEST(CallersLogReader, CountsAsTheFastTallyOnTheSampleGoldenAndCorpusLogs) {
  const std::filesystem::path source = HOURBAR_SOURCE_DIR;
  std::vector<std::filesystem::path> logs = {source / "examples/CALLERS.LOG"};
  for (const char* dir : {"long_board", "one_call", "week"})
    logs.push_back(source / "tests/golden" / dir / "CALLERS.LOG");
  for (const auto& entry : std::filesystem::directory_iterator(source / "fuzz/corpus/tally"))
    logs.push_back(entry.path());
  // Whatever else lies in this directory is taken as a log, so a new regression log is covered
  // without a change here.
  for (const auto& entry : std::filesystem::directory_iterator(source / "tests/regressions"))
    if (entry.path().extension() != ".md") logs.push_back(entry.path());
  for (const auto& log : logs) expectSameAsFastTally(testing_support::readFile(log.string()), log.string());
}

TEST(CallersLogReader, CountsAsTheFastTallyOnLineEndsAndOddFields) {
  // Built by length, because a NUL written inside a plain literal would end the text there when it
  // becomes a std::string.
  const std::string nul(1, '\0');
  // Each case is a label for the failure message and the log's bytes. No expected result stands
  // here: the fast tally supplies it, including for the logs that must fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"LF ends", "A called at 10:29 on 01-02-89 at 2400\nB called at 10:30 on 01-02-89 at 1200\n"},
      {"CR ends, no last end", "A called at 10:29 on 01-02-89 at 2400\rB called at 23:59 on 01-03-89 at 300"},
      {"LF CR is two ends", "A called at 01:00 on 01-02-89 at 300\n\rB called at 02:00 on 01-02-89 at 300\r\n"},
      {"NUL inside the marker and fields",
       "A call" + nul + "ed at 1" + nul + "4:10 on 01-0" + nul + "2-89 at 24" + nul + "00\r\n"},
      {"NUL between CR and LF",
       "A called at 01:00 on 01-02-89 at 300\r" + nul + "\nB called at 02:00 on x at 9600\r\n"},
      {"Ctrl-Z ends the log",
       "A called at 01:00 on 01-02-89 at 300\r\n\x1A"
       "B called at 02:00 on 01-02-89 at 300\r\n"},
      {"damaged hours pass",
       "A called at 24:00 on 01-09-89 at 300\r\n"
       "B called at -1:00 on 01-02-89 at 300\r\n"
       "C called at 23.4:0 on 01-03-89 at 300\r\n"},
      {"short and empty fields", "A called at 1\r\nB called at 12:40 on 01\r\nC called at \r\n"},
      {"numbers by the VAL rules",
       "A called at 9:05 on 01-02-89 at 2 400\r\n"
       "B called at 1 :5  on 01-03-89 at &H960\r\n"
       "C called at 07:15 on 01-03-89 at 96D2 \r\n"},
      {"control bytes in the date",
       "A called at 07:15 on 01\x1B"
       "02-89 at 2400\r\n"},
      {"only the first marker counts", "A called at called at 07:15 on 01-02-89 at 2400\r\n"},
      {"capital C is no record", "A Called at 07:15 on 01-02-89 at 2400\r\n"},
      {"an exponent without digits in the hour", "x\r\nA called at 1E999 on 01-02-89 at 2400\r\n"},
      {"overflow in the speed", "A called at 01:00 on 01-02-89 at 9E999\r\n"},
      {"type mismatch in the speed", "\r\n\r\nA called at 01:15 on 01-02-89 at 1.5%\r\n"},
      {"type mismatch in the minute", "A called at 01:5% on 01-02-89 at 2400\r\n"},
      {"speed of a damaged record is never read", "A called at 99:00 on 01-02-89 at 9E999\r\n"},
      {"line of 32767 characters", std::string(32767 - 40, 'x') + "A called at 01:00 on 01-02-89 at 2400 b\r\n"},
      {"line of 32768 characters", "\r\n" + std::string(32768, 'x') + "\r\n"},
      {"long line made of NULs is fine", std::string(40000, '\0') + "A called at 01:00 on 01-02-89 at 2400\r\n"},
  };
  for (const auto& [what, log] : cases) expectSameAsFastTally(log, what);

  // The failures carry the reason and line apart for hourgraph's report.
  const Outcome overflow = byRecords("A called at 01:00 on 01-02-89 at 9E999\r\n");
  EXPECT_EQ(overflow.failure, "CALLERS.LOG line 1: number out of range");
  EXPECT_EQ(overflow.lineNumber, 1);
  const Outcome mismatch = byRecords("\r\n\r\nA called at 01:15 on 01-02-89 at 1.5%\r\n");
  EXPECT_EQ(mismatch.failure, "CALLERS.LOG line 3: type mismatch in a number");
  EXPECT_EQ(mismatch.lineNumber, 3);
  const Outcome tooLong = byRecords("\r\n" + std::string(32768, 'x'));
  EXPECT_EQ(tooLong.failure, "CALLERS.LOG line 2 is longer than 32767 characters");
  EXPECT_EQ(tooLong.lineNumber, 2);
}

TEST(CallersLogReader, HandsOnNameDateAndSpeed) {
  std::vector<std::string> names;
  const std::vector<records::CallRecord> records = recordsOf(
      "  Ann Smith \t called at 08:40 on 01-02-89 at 2400 baud\r\n"
      "called at 23:59 on 12-31-79 at 2.4E3\r\n"
      "BOB called at 09:75 on 13-01-89 at LOCAL\r\n"
      "ERIN called at 00:05 on 01-04-80 at 299.5\r\n",
      names);
  // Must stop the test on a mismatch, since the lines below index four records.
  ASSERT_EQ(records.size(), 4u);
  // Blanks and tabs around a name are trimmed, and a line that begins with the marker gives an
  // empty name rather than no record.
  EXPECT_EQ(names, (std::vector<std::string>{"Ann Smith", "", "BOB", "ERIN"}));
  EXPECT_EQ(records[0].hour, 8);
  EXPECT_EQ(records[0].minute, 40);
  EXPECT_EQ(records[0].date.year, 1989);
  EXPECT_EQ(records[0].bps, 2400);
  EXPECT_EQ(records[1].date.year, 2079);  // two-digit years read 1980-2079
  // 2.4E3 is read as a number with an exponent: 2.4 times 1000.
  EXPECT_EQ(records[1].bps, 2400);
  EXPECT_EQ(records[2].minute, 30);    // past 59: still the second half
  EXPECT_EQ(records[2].date.year, 0);  // no month 13
  // LOCAL is text and gives no speed, yet the record is still handed on.
  EXPECT_EQ(records[2].bps, 0);
  EXPECT_EQ(records[3].date.year, 1980);
  EXPECT_EQ(records[3].bps, 0);  // not a whole speed, so none of the six
}

// A callers log of a known week read record by record: 2025-03-03 was a
// Monday. The unreadable date counts as undated, 23:59 in the last slot.
TEST(HourTally, CountsTheWeekAndTheDaysOfACallersLog) {
  // Dates are month-day-year, so 03-04-25 is 4 March. The last line goes back a year, which shows
  // that days need not come in order.
  const std::string log =
      "ANN called at 00:00 on 03-03-25 at 2400 baud\r\n"
      "BOB called at 00:29 on 03-03-25 at 2400 baud\r\n"
      "CAROL called at 00:30 on 03-04-25 at 9600 baud\r\n"
      "DAVE called at 23:59 on 03-09-25 at 300 baud\r\n"
      "ERIN called at 12:00 on 03-10-25 at 2400 baud\r\n"
      "FRED called at 12:10 on 13-10-25 at 2400 baud\r\n"
      "GUS called at 07:45 on 02-28-24 at 2400 baud\r\n";
  CallersLogReader reader;
  base::ByteSource source;
  source.bytes = log;
  startReading(reader, source);
  records::HourTally t;
  records::CallRecord record;
  while (nextRecord(reader, record)) records::countRecord(t, record);
  // All seven lines count as calls, the undated one too.
  ASSERT_EQ(t.calls, 7);
  // Rows are weekdays from Monday, columns half hours: twice the hour, plus one from minute 30 on.
  // So 07:45 falls in 2 * 7 + 1 = 15 and 23:59 in 2 * 23 + 1 = 47.
  std::array<std::array<std::int64_t, 48>, 7> week{};
  week[0][0] = 2;   // Monday 00:00-00:29, twice
  week[1][1] = 1;   // Tuesday 00:30-00:59
  week[6][47] = 1;  // Sunday 23:30-23:59
  week[0][24] = 1;  // the next Monday, 12:00
  week[2][15] = 1;  // 2024-02-28 was a Wednesday, 07:30-07:59
  // The cells add up to six, one less than the calls, because a call without a readable date has
  // no weekday to go to.
  EXPECT_EQ(t.weekdays, week);
  // Unlike the week, where 3 and 10 March share the Monday row, each date has its own entry here.
  const std::map<long, std::int64_t> days = {{records::dayNumber({2024, 2, 28}), 1},
                                             {records::dayNumber({2025, 3, 3}), 2},
                                             {records::dayNumber({2025, 3, 4}), 1},
                                             {records::dayNumber({2025, 3, 9}), 1},
                                             {records::dayNumber({2025, 3, 10}), 1}};
  EXPECT_EQ(t.days, days);
  // FRED's call, whose date field names month 13.
  EXPECT_EQ(t.undated, 1);
  EXPECT_EQ(t.droppedDayCalls, 0);
}

}  // namespace
}  // namespace callers_log
