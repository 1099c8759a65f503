// hourgraph's fast tally of a callers log, through every filter, against the
// record-by-record path (CallersLogReader and countFiltered): the same
// HourTally to the last count of the week, the same calls left out, the same
// failures, whatever the scan kind, the read size and the segments.
#include "callers_log/fast_filtered_tally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/failure.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/tally_testing.h"
#include "records/call_date.h"
#include "records/filtered_tally.h"
#include "records/record_filter.h"
#include "tests/call_fixtures.h"
#include "tests/process.h"

namespace callers_log {
namespace {

const std::string kSource = HOURBAR_SOURCE_DIR;

// A tally or the failure that ended it.
struct Result {
  records::HourTally tally;
  std::string failure;
};

// Counts `bytes` record by record into `tally` (as hourgraph does for a log
// it cannot hand to the fast tally).
void countRecordByRecord(const std::string& bytes, records::FilteredTally& tally) {
  CallersLogReader reader;
  base::ByteSource source;
  source.bytes = bytes;
  startReading(reader, source);
  records::CallRecord record;
  while (nextRecord(reader, record)) records::countFiltered(tally, record);
}

// The logs counted one after the other, each record by record or by the fast
// tally read as `options` say.
Result tallyOf(const std::vector<std::string>& logs, const records::RecordFilter& filter, bool fast,
               const ScanOptions& options = {}) {
  Result r;
  records::FilteredTally tally;
  tally.filter = filter;
  try {
    for (const std::string& log : logs) {
      if (fast) {
        records::addFilteredPart(tally, tallyFilteredBytesWith(log, filter, options));  // a temporary: taken over
      } else {
        countRecordByRecord(log, tally);
      }
    }
    r.tally = records::filteredResult(tally);
  } catch (const base::Failure& f) {
    r.failure = f.what();
  }
  return r;
}

std::string dateText(const records::CallDate& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

void expectSame(const Result& want, const Result& got, const std::string& what) {
  ASSERT_EQ(want.failure, got.failure) << what;
  const records::HourTally& a = want.tally;
  const records::HourTally& b = got.tally;
  testing_support::expectSameCounts(a, b, what);
  EXPECT_EQ(dateText(a.firstDate), dateText(b.firstDate)) << what;
  EXPECT_EQ(dateText(a.lastDate), dateText(b.lastDate)) << what;
  EXPECT_EQ(dateText(a.earliest), dateText(b.earliest)) << what;
  EXPECT_EQ(dateText(a.latest), dateText(b.latest)) << what;
}

struct NamedFilter {
  std::string name;
  records::RecordFilter filter;
};

// Every filter, alone and together.
std::vector<NamedFilter> filters() {
  std::vector<NamedFilter> all;
  auto add = [&all](const std::string& name, auto set) {
    records::RecordFilter f;
    set(f);
    all.push_back({name, f});
  };
  add("no filter", [](records::RecordFilter&) {});
  add("--exclude", [](records::RecordFilter& f) { f.excludedNames = {"JOHN SMITH", "SUE", "BJ\x94RN", "TOM"}; });
  add("--since", [](records::RecordFilter& f) { f.since = records::CallDate{1989, 1, 20}; });
  add("--until", [](records::RecordFilter& f) { f.until = records::CallDate{1989, 2, 10}; });
  add("--since --until", [](records::RecordFilter& f) {
    f.since = records::CallDate{1989, 1, 3};
    f.until = records::CallDate{1989, 1, 5};
  });
  add("--days=1", [](records::RecordFilter& f) { f.days = 1; });
  add("--days=3", [](records::RecordFilter& f) { f.days = 3; });
  add("--days=30", [](records::RecordFilter& f) { f.days = 30; });
  add("--days=30 --exclude", [](records::RecordFilter& f) {
    f.days = 30;
    f.excludedNames = {"MARY JONES", "PAUL"};
  });
  add("--since --days=10 --exclude", [](records::RecordFilter& f) {
    f.since = records::CallDate{1989, 1, 2};
    f.days = 10;
    f.excludedNames = {"JOHN SMITH", "RICK"};
  });
  // The day after which a date is no call, inside the logs' dates.
  const long latest = records::dayNumber(records::CallDate{1989, 1, 4});
  add("a latest day", [latest](records::RecordFilter& f) { f.latestDay = latest; });
  add("a latest day --days=3", [latest](records::RecordFilter& f) {
    f.latestDay = latest;
    f.days = 3;
  });
  add("a latest day --days=30 --exclude --until", [latest](records::RecordFilter& f) {
    f.latestDay = latest + 20;
    f.days = 30;
    f.excludedNames = {"SUE", "TOM"};
    f.until = records::CallDate{1989, 2, 10};
  });
  return all;
}

// Records of every kind the filters must judge alike: names in other cases
// and with blanks around them, a code page 437 name, dates going back and
// forth, unreadable and empty dates, damaged hours, odd numbers, NUL bytes.
std::string trickyLog() {
  std::string log;
  auto add = [&log](const std::string& bytes) { log.append(bytes); };
  add("** log opened\r\n");
  add("JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n");
  add("john smith called at 14:40 on 01-02-89 at 2 400 baud\r\n");
  add(" \tJohn Smith\t called at 15:40 on 01-03-89 at 1200 baud\r\n");
  add("JOHN  SMITH called at 15:41 on 01-03-89 at 1200 baud\r\n");  // not the same name
  add("bj\x94rn called at 09:05 on 01-04-89 at 9600 baud\n");
  add("BJ\x99RN called at 09:06 on 01-04-89 at 9600 baud\n");  // another letter in code page 437
  add("SUE called at 22:31 on 12-30-88 at &H960 baud\r");      // back a few days
  add("sue called at 22:32 on 01-05-89 at 300\r\n");
  add("TOM called at 1 :5  on 01/05/89 at 2.4E3 baud\r\n");  // the same day written with slashes
  add("ANN called at 07:15 on 13-45-89 at 96D2 baud\r\n");   // no such day
  add("ANN called at 07:16 on 02-29-89 at 2400 baud\r\n");   // no such day either
  add("ANN called at 07:17 on 02-29-88 at 2400 baud\r\n");   // a leap day
  add("KIM called at 24:00 on 01-06-89 at 2400 baud\r\n");   // damaged: counts nowhere
  add("PAT called at .5:45 on 01-06-89 at 300.0 baud\r\n");
  add("AL called at 12:00 on 01-\x1b[2J at 4800 baud\r\n");  // escape in the date
  add("RON called at 13:00 on 1-5-89\r\n");                  // a short date
  add("called at 13:45\r\n");                                // no date at all
  add("ED called at 12:30 on 03-01-89 at 14400 baud called at 03:00\r\n");
  add("JOHN SMITH called at 23:59 on 01-01-80 at 19200\r\n");  // the first day of the two-digit years
  add("JOHN SMITH called at 00:00 on 12-31-79 at 19200\r\n");  // the last
  // clang-format off
  add(std::string("X cal\0led at 08:20 on 01-0\0" "4-89 at 1920\0" "0 baud\r\n", 48));
  // clang-format on
  add("Q called at 19:0");  // cut at the end of the log
  return log;
}

// Dates in a random walk around early 1989, random names of a few callers.
std::string randomLog(std::uint32_t seed, int records) {
  std::mt19937 random(seed);
  const char* names[] = {"JOHN SMITH", "john smith", "SUE", " Sue ", "TOM", "MARY JONES", "PAUL", "RICK", "BJ\x94RN"};
  std::string log;
  int day = 1;
  int month = 1;
  for (int i = 0; i < records; ++i) {
    if (random() % 8 == 0) day += static_cast<int>(random() % 5) - 1;  // mostly forward
    if (day < 1) day = 1;
    if (day > 28) {
      day = 1;
      month = month % 12 + 1;
    }
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%s called at %02u:%02u on %02d-%02d-89 at %s baud\r\n",
                                names[random() % 9], static_cast<unsigned>(random() % 24),
                                static_cast<unsigned>(random() % 60), month, day, random() % 3 == 0 ? "2400" : "9600");
    log.append(line, static_cast<std::size_t>(n));
    if (random() % 2 == 0) log.append("   logged off\r\n");
  }
  return log;
}

// A log made by tools/gen_callers_log with `args`.
std::string generatedLog(const std::string& args) {
  testing_support::TempDir dir;
  const std::string path = dir.file("gen.log");
  const std::string command = std::string(GEN_CALLERS_LOG_BINARY) + " " + args + " --output " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return testing_support::readFile(path);
}

struct NamedLog {
  std::string name;
  std::string bytes;
};

std::vector<NamedLog> logs() {
  std::vector<NamedLog> all = {
      {"tricky", trickyLog()},
      {"random walk", randomLog(30, 3000)},
      {"sample", testing_support::readFile(kSource + "/examples/CALLERS.LOG")},
  };
  for (const char* golden : {"week", "one_call", "long_board"})
    all.push_back({golden, testing_support::readFile(kSource + "/tests/golden/" + golden + "/CALLERS.LOG")});
  all.push_back({"generated", generatedLog("--seed 11 --days 90")});
  all.push_back({"generated, a date per call", generatedLog("--seed 12 --days 3 --date-per-call")});
  all.push_back({"generated, three lines per call", generatedLog("--seed 13 --days 60 --three-lines")});
  all.push_back({"generated, two calls a day", generatedLog("--seed 14 --days 400 --calls-per-day 2")});
  return all;
}

TEST(FastFilteredTally, SameAsRecordByRecordOnEveryLogFilterAndScan) {
  const std::vector<NamedLog> all = logs();
  const ScanKind kinds[] = {ScanKind::best, ScanKind::base, ScanKind::portable};
  for (const NamedLog& log : all) {
    ASSERT_FALSE(log.bytes.empty()) << log.name;
    for (const NamedFilter& f : filters()) {
      const Result want = tallyOf({log.bytes}, f.filter, false);
      ASSERT_EQ(want.failure, "") << log.name;
      for (ScanKind kind : kinds) {
        for (std::size_t readSize : {7u, 4096u, 32768u}) {
          ScanOptions options;
          options.kind = kind;
          options.readSize = readSize;
          expectSame(want, tallyOf({log.bytes}, f.filter, true, options),
                     log.name + ", " + f.name + ", kind " + std::to_string(static_cast<int>(kind)) + ", read size " +
                         std::to_string(readSize));
        }
      }
      for (std::size_t segmentSize : {100u, 5000u, 65536u}) {
        for (int workers : {1, 3}) {
          ScanOptions options;
          options.readSize = 1000;
          options.segmentSize = segmentSize;
          options.workers = workers;
          options.kind = kinds[(segmentSize + static_cast<std::size_t>(workers)) % 3];
          expectSame(want, tallyOf({log.bytes}, f.filter, true, options),
                     log.name + ", " + f.name + ", segment size " + std::to_string(segmentSize) + ", workers " +
                         std::to_string(workers) + ", kind " + std::to_string(static_cast<int>(options.kind)));
        }
      }
      if (HasFailure()) return;
    }
  }
}

// Two logs after each other, the second with older and newer days than the
// first: the fast tally's parts add up as the records would.
TEST(FastFilteredTally, LogsAddUpAsOneInOrder) {
  const std::string first = randomLog(1, 800);
  const std::string second = trickyLog() + "\r\n" + randomLog(2, 800);
  for (const NamedFilter& f : filters()) {
    const Result want = tallyOf({first, second}, f.filter, false);
    ScanOptions options;
    options.segmentSize = 3000;
    options.workers = 2;
    expectSame(want, tallyOf({first, second}, f.filter, true), "two logs, " + f.name);
    expectSame(want, tallyOf({first, second}, f.filter, true, options), "two logs in segments, " + f.name);
  }
}

// More days in a segment than it keeps for --days, more date runs than it
// holds: the one pass takes over and gives the same.
TEST(FastFilteredTally, SegmentsThatHoldTooMuchAreReadAgain) {
  const std::string log = generatedLog("--seed 15 --days 40 --date-per-call");
  for (const NamedFilter& f : filters()) {
    const Result want = tallyOf({log}, f.filter, false);
    for (std::size_t segmentSize : {1u << 16, 1u << 20}) {
      ScanOptions options;
      options.segmentSize = segmentSize;
      options.workers = 2;
      expectSame(want, tallyOf({log}, f.filter, true, options),
                 f.name + ", segment size " + std::to_string(segmentSize));
    }
  }
  records::RecordFilter many;
  many.days = 5000;  // more than a segment keeps
  ScanOptions options;
  options.segmentSize = 1u << 20;
  options.workers = 2;
  expectSame(tallyOf({log}, many, false), tallyOf({log}, many, true, options), "--days=5000");
}

// The failures the record path raises, at the same line, also for records
// whose caller is excluded or whose date the filters leave out.
TEST(FastFilteredTally, SameFailures) {
  const std::string good = randomLog(3, 200);
  const std::vector<std::string> logs = {
      good + "SUE called at 10:00 on 01-02-89 at 9E999\r\n" + good,
      good + "JOHN SMITH called at 10:00 on 01-02-70 at 1.5%\r\n",
      good + std::string(40000, 'x') + "\r\n" + good,
  };
  for (std::size_t i = 0; i < logs.size(); ++i) {
    for (const NamedFilter& f : filters()) {
      const Result want = tallyOf({logs[i]}, f.filter, false);
      EXPECT_NE(want.failure, "") << i;
      for (std::size_t readSize : {5u, 32768u}) {
        ScanOptions options;
        options.readSize = readSize;
        expectSame(want, tallyOf({logs[i]}, f.filter, true, options), "log " + std::to_string(i) + ", " + f.name);
      }
      ScanOptions segments;
      segments.segmentSize = 2000;
      segments.workers = 3;
      expectSame(want, tallyOf({logs[i]}, f.filter, true, segments),
                 "log " + std::to_string(i) + " in segments, " + f.name);
    }
  }
}

// --days keeps no more days than it may count, however many the log holds.
TEST(FastFilteredTally, DaysKeepsNoMoreThanTheWindow) {
  const std::string log = generatedLog("--seed 16 --days 2000 --calls-per-day 1");
  records::RecordFilter filter;
  filter.days = 30;
  const records::FilteredPart part = tallyFilteredBytesWith(log, filter, ScanOptions{});
  EXPECT_LE(part.days.size(), 30u);
  EXPECT_GT(part.kept.excluded, 500);
}

// A byte-order mark before the first name is no part of it, and a tally whose
// workers cannot start (none, or one of three) counts the same in one pass.
TEST(FastFilteredTally, AByteOrderMarkAndWorkersThatDoNotStartChangeNothing) {
  const std::string log =
      "\xEF\xBB\xBFJOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n" + generatedLog("--seed 17 --days 40");
  for (const NamedFilter& f : filters()) {
    const Result want = tallyOf({log}, f.filter, false);
    ASSERT_EQ(want.failure, "") << f.name;
    expectSame(want, tallyOf({log}, f.filter, true), "one pass, " + f.name);
    for (const int startable : {0, 1}) {
      ScanOptions options;
      options.segmentSize = 2000;
      options.workers = 3;
      options.startableWorkers = startable;
      expectSame(want, tallyOf({log}, f.filter, true, options),
                 std::to_string(startable) + " of 3 workers started, " + f.name);
    }
  }
}

// --days holds no more days than it may count when logs of later days are
// added after earlier ones.
TEST(FastFilteredTally, DaysStayBoundedAcrossLogs) {
  auto daily = [](int firstMonth) {
    std::string log;
    for (int month = firstMonth; month < firstMonth + 3; ++month)
      for (int day = 1; day <= 28; ++day)
        log += "AL called at 10:00 on " + std::string(month < 10 ? "0" : "") + std::to_string(month) + "-" +
               (day < 10 ? "0" : "") + std::to_string(day) + "-89 at 2400 baud\r\n";
    return log;
  };
  records::RecordFilter filter;
  filter.days = 30;
  records::FilteredTally tally;
  tally.filter = filter;
  for (const int firstMonth : {1, 4, 7}) {
    records::addFilteredPart(tally, tallyFilteredBytesWith(daily(firstMonth), filter, ScanOptions{}));
    EXPECT_LE(tally.days.size(), 30u) << "after the log from month " << firstMonth;
  }
  const Result want = tallyOf({daily(1), daily(4), daily(7)}, filter, false);
  Result got;
  got.tally = records::filteredResult(tally);
  expectSame(want, got, "three logs of later days");
}

}  // namespace
}  // namespace callers_log
