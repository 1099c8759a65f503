// Board logs read by worker threads give what one thread gives, whatever the
// order the workers finish in: the same tally through every filter, the same
// counts of logs, the first failure in the order of the list.
#include "app/hourgraph/parallel_reading.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/read_logs.h"
#include "base/failure.h"
#include "base/segments.h"
#include "records/call_date.h"
#include "tests/call_fixtures.h"
#include "tests/format_fixtures.h"
#include "tests/process.h"

namespace app {
namespace {

// Holds the calling thread (and so usableCpus) to one CPU while it lives.
struct OneCpu {
  cpu_set_t before;
  OneCpu() {
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCpu() { sched_setaffinity(0, sizeof before, &before); }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;
};

// Daily logs of `format` made by tools/gen_callers_log in `dir`, sorted.
std::vector<std::string> dailyLogs(const testing_support::TempDir& dir, const std::string& format, int days, int seed) {
  const std::string sub = dir.file(format);
  const std::string command = "mkdir -p " + sub + " && " + GEN_CALLERS_LOG_BINARY + " --format " + format + " --seed " +
                              std::to_string(seed) + " --days " + std::to_string(days) +
                              " --calls-per-day 30 --daily --output " + sub;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> names;
  const std::string list = dir.file(format + ".list");
  EXPECT_EQ(std::system(("ls " + sub + " > " + list).c_str()), 0);
  const std::string text = testing_support::readFile(list);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    names.push_back(sub + "/" + text.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

struct Outcome {
  HourgraphReading reading;
  std::string failure;
};

Outcome readingOf(const std::vector<std::string>& logs, const records::RecordFilter& filter,
                  std::optional<LogFormat> format = std::nullopt) {
  HourgraphOptions options;
  options.logs = logs;
  options.logFormats.assign(logs.size(), format);
  options.filter = filter;
  Outcome o;
  std::string reading;
  try {
    o.reading = tallyHourgraphLogs(options, planHourgraphLogs(options), reading);
  } catch (const base::Failure& f) {
    o.failure = reading + ": " + f.what();
  }
  return o;
}

// The first line of what --verbose writes: the summary without the logs in
// the order read.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void expectSame(const Outcome& want, const Outcome& got, const std::string& what, bool sameOrder = true) {
  ASSERT_EQ(want.failure, got.failure) << what;
  EXPECT_EQ(want.reading.logsOfFormat, got.reading.logsOfFormat) << what;
  EXPECT_EQ(want.reading.emptyLogs, got.reading.emptyLogs) << what;
  if (sameOrder) {
    EXPECT_EQ(readingSummary(want.reading), readingSummary(got.reading)) << what;
  } else {
    EXPECT_EQ(firstLine(readingSummary(want.reading)), firstLine(readingSummary(got.reading))) << what;
  }
  EXPECT_EQ(want.reading.warnings, got.reading.warnings) << what;
  const records::HourTally& a = want.reading.tally;
  const records::HourTally& b = got.reading.tally;
  testing_support::expectSameCounts(a, b, what);
  EXPECT_EQ(a.skipped, b.skipped) << what;
  EXPECT_EQ(a.boardLogs, b.boardLogs) << what;
}

std::vector<records::RecordFilter> filters() {
  std::vector<records::RecordFilter> all(4);
  all[1].excludedNames = {"GRACE", "ZED"};
  all[2].days = 5;
  all[2].excludedNames = {"EVE SAMPLE"};
  all[3].since = records::CallDate{2025, 1, 4};
  all[3].until = records::CallDate{2025, 1, 9};
  return all;
}

TEST(ParallelReading, SameAsOneThreadForEveryFormatAndFilter) {
  testing_support::TempDir dir;
  std::vector<std::vector<std::string>> lists;
  std::vector<std::optional<LogFormat>> listFormats;  // each list's --format, nothing for auto
  std::map<std::string_view, std::vector<std::string>> daily;
  std::vector<std::string> mixed;
  int seed = 40;
  for (const LogFormat format : kBoardFormats) {
    const std::string_view name = formatName(format);
    ASSERT_EQ(testing_support::kDailyLogNames.count(name), 1u)
        << name << " has no daily logs in tests/format_fixtures.h";
    lists.push_back(dailyLogs(dir, std::string(name), 14, seed++));
    // A log a day; Mystic's a log per node, four of them.
    ASSERT_EQ(lists.back().size(), testing_support::dailyLogCount(name, 14)) << name;
    daily[name] = lists.back();
    // A row only --format names is read so, and stays out of the mix of
    // recognised logs.
    const bool named = formatRow(format).namedOnly;
    listFormats.push_back(named ? std::optional<LogFormat>(format) : std::nullopt);
    if (!named) mixed.insert(mixed.end(), lists.back().begin(), lists.back().begin() + 4);
  }
  // A callers log, an empty file, gzip-compressed logs (one that sessions
  // join across) and a log of a known format without a call among board logs.
  testing_support::writeFile(dir.file("CALLERS.LOG"), "SUE called at 10:00 on 01-05-25 at 2400 baud\r\n");
  testing_support::writeFile(dir.file("empty.log"), "");
  mixed.insert(mixed.begin() + 5, dir.file("CALLERS.LOG"));
  mixed.insert(mixed.begin() + 9, dir.file("empty.log"));
  for (const std::string& plain : {daily["synchronet"][6], daily["enigma"][6]}) {
    const std::string packed = plain + ".gz";
    ASSERT_EQ(std::system(("gzip -c " + plain + " > " + packed).c_str()), 0);
    mixed.insert(mixed.begin() + 12, packed);
  }
  std::string noCall = testing_support::readFile(daily["enigma"][7]);
  for (std::size_t at = 0; (at = noCall.find("\"msg\":\"", at)) != std::string::npos; at += 7) noCall[at + 7] = 'x';
  testing_support::writeFile(dir.file("nocall.log"), noCall);
  mixed.insert(mixed.begin() + 14, dir.file("nocall.log"));
  lists.push_back(mixed);
  listFormats.push_back(std::nullopt);
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const std::vector<std::string>& logs = lists[l];
    const std::vector<records::RecordFilter> all = filters();
    for (std::size_t f = 0; f < all.size(); ++f) {
      const records::RecordFilter& filter = all[f];
      Outcome want;
      {
        const OneCpu one;
        ASSERT_EQ(base::usableCpus(), 1);
        want = readingOf(logs, filter, listFormats[l]);
      }
      ASSERT_EQ(want.failure, "");
      EXPECT_GT(want.reading.tally.calls, 0);
      const std::string what = logs.front() + " and on, filter " + std::to_string(f);
      expectSame(want, readingOf(logs, filter, listFormats[l]), what);
    }
  }
}

// Daily logs of every board format give the same whatever order they come
// in (a row only --format names read so).
TEST(ParallelReading, AnyOrderOfDailyLogsGivesTheSame) {
  testing_support::TempDir dir;
  for (const LogFormat f : kBoardFormats) {
    const std::string format(formatName(f));
    const std::optional<LogFormat> as = formatRow(f).namedOnly ? std::optional<LogFormat>(f) : std::nullopt;
    std::vector<std::string> logs = dailyLogs(dir, format, 30, 7);
    const Outcome want = readingOf(logs, {}, as);
    std::mt19937 random(5);
    for (int round = 0; round < 3; ++round) {
      std::shuffle(logs.begin(), logs.end(), random);
      expectSame(want, readingOf(logs, {}, as), std::string(format) + ", shuffled " + std::to_string(round), false);
    }
  }
}

// A session whose connect line is in one daily log and whose login is in the
// next joins as one thread joins it, also with the logs in another order
// (the login then waits for its connect line).
TEST(ParallelReading, SessionsJoinAcrossLogsAsInOneThread) {
  testing_support::TempDir dir;
  std::vector<std::string> logs = dailyLogs(dir, "magicka", 12, 9);
  testing_support::writeFile(dir.file("magicka/20250103.log"),
                             testing_support::readFile(dir.file("magicka/20250103.log")) +
                                 "23:59:50 [900][192.0.2.77] Incoming SSH connection on node 3\n");
  testing_support::writeFile(dir.file("magicka/20250104.log"),
                             "00:00:20 [900][192.0.2.77] Night Owl logged in, on node 3\n" +
                                 testing_support::readFile(dir.file("magicka/20250104.log")));
  // ENiGMA's six days, rotated daily: 2025-01-06 in enigma-bbs.log, 01-03 in
  // enigma-bbs.log.2, 01-02 in enigma-bbs.log.3.
  std::vector<std::string> enigma = dailyLogs(dir, "enigma", 6, 10);
  testing_support::writeFile(
      dir.file("enigma/enigma-bbs.log.3"),
      testing_support::readFile(dir.file("enigma/enigma-bbs.log.3")) +
          "{\"name\":\"ENiGMA\",\"hostname\":\"bbs1\",\"pid\":1,\"nodeId\":9,\"sessionId\":\"Z1\",\"level\":30,"
          "\"serverName\":\"SSH\",\"msg\":\"Client connected on node 9 (SSH/8888)\","
          "\"time\":\"2025-01-02T23:59:59.000Z\",\"v\":0}\n");
  testing_support::writeFile(
      dir.file("enigma/enigma-bbs.log.2"),
      "{\"name\":\"ENiGMA\",\"hostname\":\"bbs1\",\"pid\":1,\"nodeId\":9,\"sessionId\":\"Z1\",\"username\":\"Late\","
      "\"level\":30,\"msg\":\"User \\\"Late\\\" successfully logged in\","
      "\"time\":\"2025-01-03T00:00:30.000Z\",\"v\":0}\n" +
          testing_support::readFile(dir.file("enigma/enigma-bbs.log.2")));
  logs.insert(logs.end(), enigma.begin(), enigma.end());
  std::vector<std::string> reversed(logs.rbegin(), logs.rend());
  for (const std::vector<std::string>* list : {&logs, &reversed}) {
    for (const records::RecordFilter& filter : filters()) {
      Outcome want;
      {
        const OneCpu one;
        want = readingOf(*list, filter);
      }
      ASSERT_EQ(want.failure, "");
      expectSame(want, readingOf(*list, filter), list == &logs ? "in order" : "reversed");
    }
  }
  // The night owl's call came by SSH.
  const Outcome plain = readingOf(logs, {});
  const Outcome without = readingOf(logs, [] {
    records::RecordFilter f;
    f.excludedNames = {"NIGHT OWL", "LATE"};
    return f;
  }());
  const auto ssh = static_cast<std::size_t>(records::Connection::ssh);
  EXPECT_EQ(plain.reading.tally.connections[ssh] - without.reading.tally.connections[ssh], 2);
}

// A folder read by many workers tells what one thread tells, in the same
// order: the files passed over as they come in byte order of their names
// (among them files named like logs that are none, empty ones, a damaged
// compressed one), the warnings of the reading after them, the summary and
// the tally; and a failure after the folder is the same.
TEST(ParallelReading, AFolderTellsWhatOneThreadTellsInTheSameOrder) {
  testing_support::TempDir dir;
  const std::vector<std::string> daily = dailyLogs(dir, "synchronet", 40, 21);
  ASSERT_EQ(daily.size(), 40u);
  const std::string folder = dir.file("synchronet");
  for (std::size_t i = 0; i < daily.size(); i += 3) {
    // Beside every third log (MMDDYY.log), one of the next year named like a log.
    const std::string name = daily[i].substr(daily[i].size() - 10);
    const std::string beside = folder + "/" + name.substr(0, 4) + "26.log";
    switch (i % 4) {
      case 0: testing_support::writeFile(beside, "hello\r\n"); break;
      case 1: testing_support::writeFile(beside, ""); break;
      case 2: testing_support::writeFile(beside, "\x1f\x8b" + std::string(29, 'x')); break;
      default: testing_support::writeFile(beside, "\r\n\r\n"); break;
    }
  }
  // A log of the format without a call in it.
  testing_support::writeFile(folder + "/node1.log", "@  10:05   Sat Jan 04 2025            Node   1\r\n");
  struct Told {
    std::vector<std::string> lines;
    Outcome outcome;
  };
  const auto readFolder = [&](const std::vector<std::string>& operands) {
    Told told;
    HourgraphOptions options;
    options.logs = operands;
    options.logFormats.assign(operands.size(), std::nullopt);
    std::string reading;
    try {
      told.outcome.reading = tallyHourgraphLogs(
          options, planHourgraphLogs(options, [&](const std::string& line) { told.lines.push_back(line); }), reading);
    } catch (const base::Failure& f) {
      told.outcome.failure = reading + ": " + f.what();
    }
    return told;
  };
  ASSERT_EQ(std::system(("mkdir -p " + dir.file("nothing") + " && echo x > " + dir.file("nothing/none.txt")).c_str()),
            0);
  const std::vector<std::vector<std::string>> runs = {
      {folder},
      {folder, dir.file("missing.log"), folder},
      {dir.file("missing.log"), folder, dir.file("nothing")},
  };
  for (const std::vector<std::string>& operands : runs) {
    Told want;
    {
      const OneCpu one;
      want = readFolder(operands);
    }
    EXPECT_GE(want.lines.size(), 7u);  // four named like logs that are none, three damaged
    for (int round = 0; round < 3; ++round) {
      const Told got = readFolder(operands);
      EXPECT_EQ(got.lines, want.lines) << operands.size();
      expectSame(want.outcome, got.outcome, std::to_string(operands.size()) + " operands");
    }
  }
}

// The failure reported is that of the first log in the list that fails,
// however far the workers have read past it.
TEST(ParallelReading, TheFirstFailureInTheListIsReported) {
  testing_support::TempDir dir;
  std::vector<std::string> logs = dailyLogs(dir, "wwiv", 20, 3);
  logs.insert(logs.begin() + 12, dir.file("missing.log"));
  testing_support::writeFile(dir.file("notes.txt"), "no log\n");
  logs.insert(logs.begin() + 15, dir.file("notes.txt"));  // no log hourgraph reads
  logs.insert(logs.begin() + 3, dir.file("also-missing.log"));
  Outcome want;
  {
    const OneCpu one;
    want = readingOf(logs, {});
  }
  EXPECT_NE(want.failure.find("also-missing.log"), std::string::npos) << want.failure;
  for (int round = 0; round < 5; ++round) EXPECT_EQ(readingOf(logs, {}).failure, want.failure);
}

}  // namespace
}  // namespace app
