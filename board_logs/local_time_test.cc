#include "board_logs/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "board_logs/enigma_log.h"
#include "board_logs/log_readers.h"
#include "board_logs/synchronet_json_log.h"

namespace board_logs {
namespace {

// Sets TZ for one test and puts the old value back afterwards.
struct ZoneGuard {
  std::optional<std::string> old;
  explicit ZoneGuard(const char* zone) {
    if (const char* value = std::getenv("TZ")) old = value;
    ::setenv("TZ", zone, 1);
  }
  ~ZoneGuard() {
    if (old) {
      ::setenv("TZ", old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    tzset();
  }
};

std::string text(const ClockTime& t) {
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", t.date.year, t.date.month, t.date.day, t.hour, t.minute);
  return out;
}

std::int64_t utcSeconds(const char* iso) { return *isoSeconds(iso); }

// US Eastern rules written out (no zone files needed): on 9 March 2025 the
// clock jumps from 01:59 EST to 03:00 EDT, on 2 November 2025 01:00-01:59
// comes twice.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

TEST(LocalTime, DaylightSavingDaysCountByTheirLocalClock) {
  ZoneGuard zone(kEastern);
  const struct {
    const char* utc;
    const char* local;
  } cases[] = {
      {"2025-03-09T06:59:59.000Z", "2025-03-09 01:59"},
      {"2025-03-09T07:00:00.000Z", "2025-03-09 03:00"},
      {"2025-03-09T07:30:00.000Z", "2025-03-09 03:30"},
      {"2025-11-02T05:30:00.000Z", "2025-11-02 01:30"},  // EDT
      {"2025-11-02T06:30:00.000Z", "2025-11-02 01:30"},  // EST, the same clock time again
      {"2025-11-02T07:00:00.000Z", "2025-11-02 02:00"},
      {"2025-03-05T03:15:07.123Z", "2025-03-04 22:15"},  // the day before in local time
      {"2025-07-01T00:00:00.000Z", "2025-06-30 20:00"},
  };
  for (const auto& c : cases) {
    LocalClock clock = localClock(false);
    EXPECT_EQ(text(clockTime(clock, utcSeconds(c.utc))), c.local) << c.utc;
  }
  // One converter over a whole change day agrees with a fresh one for every minute.
  LocalClock shared = localClock(false);
  for (std::int64_t t = utcSeconds("2025-11-02T00:00:00Z"); t < utcSeconds("2025-11-03T00:00:00Z"); t += 60) {
    LocalClock fresh = localClock(false);
    fresh.hourStart = INT64_MIN;
    ASSERT_EQ(text(clockTime(shared, t)), text(clockTime(fresh, t))) << t;
  }
}

TEST(LocalTime, UtcIsKeptWhenAsked) {
  ZoneGuard zone(kEastern);
  LocalClock clock = localClock(true);
  EXPECT_EQ(text(clockTime(clock, utcSeconds("2025-03-09T07:00:00Z"))), "2025-03-09 07:00");
  EXPECT_EQ(text(clockTime(clock, utcSeconds("2025-03-05T03:15:07.123Z"))), "2025-03-05 03:15");
}

TEST(LocalTime, HalfHourZones) {
  ZoneGuard zone("<+0530>-5:30");
  LocalClock clock = localClock(false);
  EXPECT_EQ(text(clockTime(clock, utcSeconds("2025-03-05T03:15:07.123Z"))), "2025-03-05 08:45");
  EXPECT_EQ(text(clockTime(clock, utcSeconds("2025-03-05T18:40:00Z"))), "2025-03-06 00:10");
}

TEST(LocalTime, IsoTimeStamps) {
  EXPECT_EQ(isoSeconds("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(isoSeconds("2025-03-05T03:15:07.123Z"), 1741144507);
  EXPECT_EQ(isoSeconds("2025-03-04T19:15:07-08:00"), 1741144507);
  EXPECT_EQ(isoSeconds("2024-02-29T12:00:00Z"), 1709208000);
  for (const char* bad : {"2025-02-29T00:00:00Z", "2025-03-05 03:15:07Z", "2025-03-05T24:00:00Z", "2025-03-05T03:15:07",
                          "2025-03-05T03:15:07.Z", "", "x"})
    EXPECT_FALSE(isoSeconds(bad)) << bad;
}

// Both UTC logs through their readers on the day the clocks go back: the
// two calls at 05:30 and 06:30 UTC both fall in the 01:30 half hour.
TEST(LocalTime, UtcLogsReadInLocalTime) {
  ZoneGuard zone(kEastern);
  const std::string synchronet =
      "{\"time\":1762061400,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"A\"}}\n"  // 05:30Z
      "{\"time\":1762065000,\"protocol\":\"SSH\",\"user\":{\"alias\":\"B\"}}\n";    // 06:30Z
  const std::string enigma =
      "{\"level\":30,\"username\":\"a\",\"msg\":\"User \\\"a\\\" successfully logged in\","
      "\"time\":\"2025-11-02T05:30:00.000Z\"}\n"
      "{\"level\":30,\"username\":\"b\",\"msg\":\"User \\\"b\\\" successfully logged in\","
      "\"time\":\"2025-11-02T06:30:00.000Z\"}\n";
  for (const auto& [read, log] : {std::pair{&readSynchronetJsonLog, synchronet}, std::pair{&readEnigmaLog, enigma}}) {
    for (const bool utc : {false, true}) {
      std::vector<std::pair<int, int>> times;
      SessionJoin join;
      ReadStats stats;
      base::ByteSource input;
      input.bytes = log;
      const CallSink sink = [&](const records::CallRecord& r) { times.emplace_back(r.hour, r.minute); };
      readLog(read, input, "log", ReadOptions{utc}, &join, sink, stats);
      finishReading(join, sink, stats);
      const std::vector<std::pair<int, int>> expected =
          utc ? std::vector<std::pair<int, int>>{{5, 30}, {6, 30}} : std::vector<std::pair<int, int>>{{1, 30}, {1, 30}};
      EXPECT_EQ(times, expected) << log << " utc " << utc;
    }
  }
}

}  // namespace
}  // namespace board_logs
