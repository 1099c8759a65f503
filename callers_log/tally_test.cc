#include "callers_log/tally.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "callers_log/tally_testing.h"
#include "tests/process.h"

namespace callers_log {
namespace {

// The pieces one after the other.
std::string joined(std::initializer_list<std::string> pieces) {
  std::string text;
  for (const std::string& piece : pieces) text.append(piece);
  return text;
}

// A call record as the board writes it, without its line end.
std::string record(const std::string& time, const std::string& date = "01-02-89", const std::string& speed = "2400 ") {
  return joined({"JOHN SMITH called at ", time, " on ", date, " at ", speed, "baud"});
}

// Lines joined with CR LF after each.
std::string crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

// A tally and what it told its progress.
struct Tallied {
  records::CallTally tally;
  ProgressRecord progress;
};

Tallied tallied(const std::string& log) {
  Tallied t;
  t.tally = tallyBytes(log, t.progress);
  return t;
}

using Runs = std::vector<ProgressRecord::Run>;

// The failure the tally of `log` ends in.
base::Failure failureOf(const std::string& log) {
  NoProgress progress;
  try {
    tallyBytes(log, progress);
  } catch (const base::Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure for log: " << log.substr(0, 200);
  return base::Failure(base::FailureKind::ioError, "");
}

std::int64_t calls(const records::CallTally& t) {
  std::int64_t n = 0;
  for (int h = 0; h < 24; ++h) n += t.firstHalf[h] + t.secondHalf[h];
  return n;
}

TEST(Tally, HalfHourSlots) {
  const Tallied t = tallied(crlf({record("10:29"), record("10:30"), record("00:00"), record("23:59")}));
  EXPECT_EQ(t.tally.firstHalf[10], 1);
  EXPECT_EQ(t.tally.secondHalf[10], 1);
  EXPECT_EQ(t.tally.firstHalf[0], 1);
  EXPECT_EQ(t.tally.secondHalf[23], 1);
  EXPECT_EQ(calls(t.tally), 4);
}

TEST(Tally, OneCallAt1410At2400) {
  const Tallied t = tallied(crlf({record("14:10", "01-02-89", "2400 ")}));
  EXPECT_EQ(t.tally.firstHalf[14], 1);
  EXPECT_EQ(calls(t.tally), 1);
  EXPECT_EQ(t.tally.peak, 2);
  EXPECT_EQ(t.tally.speedCounts, (std::array<std::int64_t, 6>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(t.tally.firstDate, "01-02-89");
  EXPECT_EQ(t.tally.lastDate, "01-02-89");
}

// The peak jumps to one more than a count that passes it.
TEST(Tally, PeakIsTheHighestCountRoundedUpToEven) {
  const std::vector<std::int64_t> peaks = {2, 2, 4, 4, 6};
  std::string log;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    log += crlf({record("08:05")});
    EXPECT_EQ(tallied(log).tally.peak, peaks[i]) << "calls at 08:05: " << i + 1;
  }
  // Both halves of the hour are looked at, whichever received the call.
  const Tallied t = tallied(crlf({record("08:40"), record("08:40"), record("08:40"), record("08:05")}));
  EXPECT_EQ(t.tally.peak, 4);
  EXPECT_EQ(tallied("").tally.peak, 0);
}

TEST(Tally, FirstAndLastDates) {
  const Tallied t = tallied(crlf({"Log opened", record("09:00", "01-02-89"), record("10:00", "01-03-89"),
                                  "  logged off", record("11:00", "01-04-89"), "  logged off"}));
  EXPECT_EQ(t.tally.firstDate, "01-02-89");
  EXPECT_EQ(t.tally.lastDate, "01-04-89");
}

// A record whose line ends before its date leaves firstDate empty, so that the
// next record fills it.
TEST(Tally, EmptyDateLeavesFirstDateToTheNextRecord) {
  const Tallied t = tallied(crlf({"X called at 09:00", record("10:00", "01-03-89"), "X called at 11:00 on 1"}));
  EXPECT_EQ(calls(t.tally), 3);
  EXPECT_EQ(t.tally.firstDate, "01-03-89");
  EXPECT_EQ(t.tally.lastDate, "1");
}

TEST(Tally, WhatMakesALineARecord) {
  struct Case {
    std::string line;
    std::int64_t calls;
  };
  const std::vector<Case> cases = {
      {"JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud", 1},
      {"JOHN SMITH Called at 14:10 on 01-02-89 at 2400 baud", 0},
      {"JOHN SMITH CALLED AT 14:10 on 01-02-89 at 2400 baud", 0},
      {"JOHN SMITH called at", 0},
      {"JOHN SMITH called  at 14:10", 0},
      {"JOHN SMITH called at 14:10 and called at 15:40", 1},
      {"called at 14:10", 1},
      {"xcalled at 14:10", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calls(tallied(crlf({c.line})).tally), c.calls) << "line: " << c.line;
  }
  // Only the first marker of a line is read.
  const Tallied t = tallied(crlf({"A called at 14:10 on 01-02-89 at 2400 baud B called at 15:40"}));
  EXPECT_EQ(t.tally.firstHalf[14], 1);
  EXPECT_EQ(t.tally.secondHalf[15], 0);
}

TEST(Tally, SpeedField) {
  struct Case {
    std::string speed;  // the five characters at the speed offset
    int counter;        // index into speedCounts, -1 for none
  };
  const std::vector<Case> cases = {
      {"300 b", 0}, {"1200 ", 1}, {"2400 ", 2},  {" 2400", 2},  {"2 400", 2},  {"24 00", 2},  {"4800 ", 3},
      {"9600 ", 4}, {"19200", 5}, {"14400", -1}, {"38400", -1}, {"Local", -1}, {"     ", -1}, {"0    ", -1},
      {"3E2  ", 0}, {"300.0", 0}, {"&H960", 2},  {"2400#", 2},  {"1200%", 1},  {"300.5", -1}, {"-2400", -1},
  };
  for (const Case& c : cases) {
    const Tallied t = tallied(crlf({record("14:10", "01-02-89", c.speed)}));
    std::array<std::int64_t, 6> expected{};
    if (c.counter >= 0) expected[c.counter] = 1;
    EXPECT_EQ(t.tally.speedCounts, expected) << "speed field: \"" << c.speed << "\"";
    EXPECT_EQ(t.tally.firstHalf[14], 1) << "speed field: \"" << c.speed << "\"";
  }
}

TEST(Tally, TimeField) {
  struct Case {
    std::string afterMarker;  // the text from the time field on
    int hour;
    bool secondHalf;
  };
  const std::vector<Case> cases = {
      {"14:10 on", 14, false}, {"14:30 on", 14, true}, {"9:05 on", 9, false}, {"9:057", 9, true},
      {" 9:05", 9, false},     {"09:5", 9, false},     {"14:1", 14, false},   {"14", 14, false},
      {"14:", 14, false},      {"7:3", 7, false},      {".5:40", 0, true},    {"1.:00", 1, false},
      {"-0:00", 0, false},     {"23:59", 23, true},    {"&7:20", 7, false},   {"1 :45", 1, true},
  };
  for (const Case& c : cases) {
    const Tallied t = tallied(crlf({"X called at " + c.afterMarker}));
    EXPECT_EQ(calls(t.tally), 1) << "time: \"" << c.afterMarker << "\"";
    const auto& half = c.secondHalf ? t.tally.secondHalf : t.tally.firstHalf;
    EXPECT_EQ(half[c.hour], 1) << "time: \"" << c.afterMarker << "\"";
  }
}

// A damaged record with an hour outside 0..23 counts nowhere: no date, no
// progress, no speed, no slot.
TEST(Tally, HourOutsideTheDayIsSkipped) {
  for (const std::string time : {"24:10", "99:10", "-1:10", "25"}) {
    const Tallied t = tallied(crlf({record(time, "01-02-89", "2400 ")}));
    EXPECT_EQ(calls(t.tally), 0) << "time: " << time;
    EXPECT_EQ(t.tally.speedCounts, (std::array<std::int64_t, 6>{})) << "time: " << time;
    EXPECT_EQ(t.tally.firstDate, "") << "time: " << time;
    EXPECT_TRUE(t.progress.runs.empty()) << "time: " << time;
  }
  const Tallied t =
      tallied(crlf({record("10:00", "01-01-89"), record("24:00", "01-02-89"), record("-1:00", "01-03-89")}));
  EXPECT_EQ(t.tally.lastDate, "01-01-89");
  EXPECT_EQ(calls(t.tally), 1);
}

TEST(Tally, DateControlBytesBecomeQuestionMarks) {
  struct Case {
    std::string date;
    std::string kept;
  } cases[] = {
      // clang-format off
      {"\x1b[2J\t\x7f\x01\xb0", "?[2J???\xb0"},             // C0, DEL; 0xB0 is a glyph
      {"\xc2\x9b""31m-89", "\xc2?31m-89"},                   // C1 CSI as UTF-8
      {"\x80\x9f\x9b\x90\x7e\xa0\xff\x9c", "????\x7e\xa0\xff?"},  // the C1 range's ends
      // clang-format on
  };
  for (const Case& c : cases) {
    const Tallied t = tallied(crlf({record("10:00", c.date)}));
    EXPECT_EQ(t.tally.firstDate, c.kept);
    EXPECT_EQ(t.progress.runs, (Runs{{c.kept, 1}}));
  }
}

// Bytes 128 to 255 read alike where char is signed (x86-64) and where it is
// unsigned (ARM): kept in a date, ending a number, never a digit, a line end
// or a marker, at every scan kind and in segments.
TEST(Tally, BytesFrom128To255) {
  for (int value = 128; value <= 255; ++value) {
    const std::string b(1, static_cast<char>(value));
    // A date keeps the byte, but for the C1 controls 128-159, kept as '?'.
    const std::string d = value < 160 ? "?" : b;
    const std::string what = "byte " + std::to_string(value);
    const std::string log = crlf({joined({"JO", b, "N called at 14:1", b, " on 01-", b, b, "-89 at 2400", b, "baud"}),
                                  joined({"X called at ", b, "9:45 on 01-02-89 at ", b, "9600"}),
                                  joined({"X ", b, "alled at 11:00 on 01-02-89 at 2400 baud"}),
                                  joined({"X called at 12:00 on 01-03-89 at 19200 ", b, b, b, "\r", b})});
    ScanOptions segmented;
    segmented.segmentSize = 40;
    segmented.workers = 2;
    for (const ScanKind kind : {ScanKind::best, ScanKind::base, ScanKind::portable}) {
      ScanOptions options;
      options.readSize = 7;
      options.kind = kind;
      for (const ScanOptions& o : {options, segmented}) {
        ProgressRecord progress;
        const records::CallTally t = tallyBytesWith(log, o, progress);
        EXPECT_EQ(t.firstHalf[14], 1) << what;  // "1" and the byte: minute 1
        EXPECT_EQ(t.secondHalf[0], 1) << what;  // the byte first: hour 0, minute 45
        EXPECT_EQ(t.firstHalf[12], 1) << what;
        EXPECT_EQ(calls(t), 3) << what;  // the third line holds no marker
        EXPECT_EQ(t.speedCounts, (std::array<std::int64_t, 6>{0, 0, 1, 0, 0, 1})) << what;
        EXPECT_EQ(t.firstDate, joined({"01-", d, d, "-89"})) << what;
        EXPECT_EQ(t.lastDate, "01-03-89") << what;
        EXPECT_EQ(progress.runs, (Runs{{joined({"01-", d, d, "-89"}), 1}, {"01-02-89", 1}, {"01-03-89", 1}})) << what;
      }
    }
    // The progress is told the byte (its cell is the progress line's test).
    ProgressRecord progress;
    tallyBytes(crlf({joined({"X called at 10:00 on 01-", b, "-89"})}), progress);
    EXPECT_EQ(progress.runs, (Runs{{joined({"01-", d, "-89"}), 1}})) << what;
  }
}

TEST(Tally, LinesWithoutARecordChangeNothing) {
  const std::string records = crlf({record("10:00", "01-01-89"), record("20:40", "01-02-89")});
  const std::string mixed =
      crlf({"** Log started", record("10:00", "01-01-89"), "   logged off at 10:20", "", "   Message left for SYSOP",
            record("20:40", "01-02-89"), "   logged off at 20:55 on 01-03-89 called"});
  const Tallied a = tallied(records);
  const Tallied b = tallied(mixed);
  EXPECT_EQ(a.tally.firstHalf, b.tally.firstHalf);
  EXPECT_EQ(a.tally.secondHalf, b.tally.secondHalf);
  EXPECT_EQ(a.tally.speedCounts, b.tally.speedCounts);
  EXPECT_EQ(a.tally.peak, b.tally.peak);
  EXPECT_EQ(b.tally.lastDate, "01-02-89");
  EXPECT_EQ(a.progress.runs, b.progress.runs);
  EXPECT_EQ(b.progress.runs, (Runs{{"01-01-89", 1}, {"01-02-89", 1}}));
}

// CR, LF and CR LF each end a line; LF CR is two line ends; NUL bytes are
// dropped wherever they stand; Ctrl-Z ends the log.
TEST(Tally, LineEnds) {
  const std::string r1 = record("01:00");
  const std::string r2 = record("02:00");
  const std::string r3 = record("03:00");
  struct Case {
    std::string name;
    std::string log;
    std::int64_t calls;
  };
  const std::vector<Case> cases = {
      {"CR LF", joined({r1, "\r\n", r2, "\r\n", r3, "\r\n"}), 3},
      {"LF only", joined({r1, "\n", r2, "\n", r3, "\n"}), 3},
      {"CR only", joined({r1, "\r", r2, "\r", r3, "\r"}), 3},
      {"LF CR", joined({r1, "\n\r", r2, "\n\r", r3}), 3},
      {"no end on the last line", joined({r1, "\r\n", r2, "\r\n", r3}), 3},
      {"two records on one line", joined({r1, " ", r2}), 1},
      {"NUL inside the marker", joined({"X cal", std::string(1, '\0'), "led at 01:00\r\n", r2}), 2},
      {"NUL between CR and LF", joined({r1, "\r", std::string(3, '\0'), "\n", r2}), 2},
      {"Ctrl-Z between records", joined({r1, "\r\n\x1a", r2, "\r\n", r3}), 1},
      {"Ctrl-Z inside a record", joined({r1, "\r\nX called at 02:0\x1a", "0 on 01-02-89\r\n", r3}), 2},
      {"Ctrl-Z first", joined({"\x1a", r1}), 0},
      {"NUL then Ctrl-Z", joined({r1, "\r\n", std::string(1, '\0'), "\x1a", r2}), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calls(tallied(c.log).tally), c.calls) << c.name << ": " << c.log;
  }
}

TEST(Tally, NulBytesAreAsIfAbsent) {
  const std::string nul(1, '\0');
  const std::string line =
      joined({"X ", nul, "called at 1", nul, "4:40 on 01-", nul, nul, "02-89 at 24", nul, "00 baud"});
  const Tallied t = tallied(crlf({line}));
  EXPECT_EQ(t.tally.secondHalf[14], 1);
  EXPECT_EQ(t.tally.firstDate, "01-02-89");
  EXPECT_EQ(t.tally.speedCounts[2], 1);
}

TEST(Tally, LineNumbersInFailures) {
  const std::string bad = record("10:00", "01-02-89", "9E999");
  struct Case {
    std::string name;
    std::string log;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"first line", bad, "CALLERS.LOG line 1: number out of range"},
      {"after CR LF", joined({"a\r\n", "b\r\n", bad}), "CALLERS.LOG line 3: number out of range"},
      {"LF CR", joined({"a\n\r", bad}), "CALLERS.LOG line 3: number out of range"},
      {"lone CR and LF", joined({"a\rb\nc\r\n\r\n", bad}), "CALLERS.LOG line 5: number out of range"},
      {"NUL in CR LF", joined({"a\r", std::string(2, '\0'), "\n", bad}), "CALLERS.LOG line 2: number out of range"},
      {"type mismatch", joined({"a\r\n", record("10:00", "01-02-89", "1.5% ")}),
       "CALLERS.LOG line 2: type mismatch in a number"},
      {"exponent and &", joined({"a\r\n", record("10:00", "01-02-89", "2.4E&")}),
       "CALLERS.LOG line 2: type mismatch in a number"},
  };
  for (const Case& c : cases) {
    const base::Failure f = failureOf(c.log);
    EXPECT_EQ(std::string(f.what()), c.message) << c.name;
  }
  EXPECT_EQ(failureOf(bad).kind, base::FailureKind::numberOutOfRange);
  EXPECT_EQ(failureOf(record("10:00", "01-02-89", "1.5% ")).kind, base::FailureKind::notANumber);
}

TEST(Tally, NumberFailuresOnlyInRecordsThatCount) {
  // A skipped record's speed is never read.
  EXPECT_EQ(calls(tallied(crlf({record("24:00", "01-02-89", "9E999"), record("10:00")})).tally), 1);
  // Lines that are no record are never read as numbers.
  EXPECT_EQ(calls(tallied(crlf({"Called at 9E999 9E999 9E999 9E999 9E999", record("10:00")})).tally), 1);
}

TEST(Tally, LongestLine) {
  const std::string longest(32767, 'x');
  EXPECT_EQ(calls(tallied(joined({"a\r\n", longest, "\r\n", record("10:00")})).tally), 1);
  // NUL bytes do not count.
  EXPECT_EQ(calls(tallied(joined({longest, std::string(10, '\0'), "\r\n", record("10:00")})).tally), 1);
  // A record on the longest line.
  const std::string r = record("10:00");
  EXPECT_EQ(calls(tallied(joined({r, std::string(32767 - r.size(), ' ')})).tally), 1);

  const base::Failure f = failureOf(joined({"a\r\n", "b\n", longest, "x\r\n", record("10:00")}));
  EXPECT_EQ(std::string(f.what()), "CALLERS.LOG line 3 is longer than 32767 characters");
  EXPECT_EQ(f.kind, base::FailureKind::invalidArgument);
  // Also as the last line, without a line end, and cut by Ctrl-Z.
  EXPECT_EQ(std::string(failureOf(joined({longest, "x"})).what()),
            "CALLERS.LOG line 1 is longer than 32767 characters");
  EXPECT_EQ(std::string(failureOf(joined({longest, "x\x1a"})).what()),
            "CALLERS.LOG line 1 is longer than 32767 characters");
}

// The line is read before its record: a record on a line that is too long
// is told to no progress.
TEST(Tally, RecordOnALineThatIsTooLong) {
  ProgressRecord progress;
  const std::string r = record("10:00");
  EXPECT_THROW(tallyBytes(joined({r, std::string(32768 - r.size(), ' ')}), progress), base::Failure);
  EXPECT_TRUE(progress.runs.empty());
  EXPECT_EQ(progress.finishes, 1);
}

// Each counted call is told under its date field as the log has it, a
// shorter one too, and a record without a date under an empty label.
TEST(Tally, ProgressTellsEachCallUnderItsDate) {
  EXPECT_EQ(tallied(crlf({record("10:00", "01-02-89")})).progress.runs, (Runs{{"01-02-89", 1}}));
  const Tallied t = tallied(crlf({record("10:00", "01-02-89"), "X called at 11:00 on 1-2-89", "X called at 12:00"}));
  EXPECT_EQ(t.progress.runs, (Runs{{"01-02-89", 1}, {"1-2-89", 1}, {"", 1}}));
  const Tallied u = tallied(crlf({"X called at 10:00 on 1-2-89", record("11:00", "01-02-89")}));
  EXPECT_EQ(u.progress.runs, (Runs{{"1-2-89", 1}, {"01-02-89", 1}}));
}

// Every counted call reaches the progress, in order, and the end is told
// once, also when a failure ends the tally.
TEST(Tally, EveryCountedCallToldInOrder) {
  struct Case {
    std::string name;
    std::string log;
    Runs runs;
  };
  const std::string a = "01-02-89";
  const std::string b = "01-03-89";
  std::string many;
  Runs manyRuns;
  for (int i = 0; i < 3000; ++i) {
    const std::string& date = i % 1000 == 999 ? b : a;
    many += crlf({record("10:00", date)});
    if (manyRuns.empty() || manyRuns.back().label != date) manyRuns.push_back({date, 0});
    ++manyRuns.back().total;
  }
  const std::vector<Case> cases = {
      {"dates changing and repeating",
       crlf({record("10:00", a), "  bye", record("11:00", a), record("12:00", b), record("24:00", b),
             record("13:00", b), record("14:00", a)}),
       {{a, 2}, {b, 2}, {a, 1}}},
      {"ended by a number out of range",
       crlf({record("10:00", a), record("11:00", a), record("12:00", a, "9E999"), record("13:00", a)}),
       {{a, 3}}},
      {"many calls", many, manyRuns},
  };
  for (const Case& c : cases) {
    ProgressRecord progress;
    try {
      tallyBytes(c.log, progress);
    } catch (const base::Failure&) {
    }
    EXPECT_EQ(progress.runs, c.runs) << c.name;
    EXPECT_EQ(progress.finishes, 1) << c.name;
  }
}

// What a tally tells its progress, one event to a string: "01-02-89 x2"
// for calls handed on, "+01-02-89 x2" when they carry on the field before.
class RecordedProgress final : public TallyProgress {
 public:
  std::vector<std::string> events;
  void counted(std::string_view label, std::uint32_t count, bool continued) override {
    events.push_back(joined({continued ? "+" : "", std::string(label), " x", std::to_string(count)}));
  }
  void refresh() override { events.push_back("refresh"); }
  void flush() override { events.push_back("flush"); }
  void finish() override { events.push_back("finish"); }
};

// The calls reach the progress in runs of one date field: handed on when
// the field changes, before each refresh, before a failure and at the end.
TEST(Tally, HandsOnRunsOfOneDateField) {
  struct Case {
    std::string name;
    std::string log;
    std::size_t readSize;
    std::vector<std::string> events;
  };
  const std::string a = record("10:00", "01-02-89");
  const std::string b = record("11:00", "01-03-89");
  const std::vector<Case> cases = {
      // clang-format off
      {"runs in one block", crlf({a, a, "  bye", a, b, a}), 32 * 1024,
       {"01-02-89 x3", "01-03-89 x1", "01-02-89 x1", "refresh", "refresh", "finish"}},
      {"a run over blocks", crlf({a, a, a}), a.size() + 2,
       {"01-02-89 x1", "refresh", "+01-02-89 x1", "refresh", "+01-02-89 x1", "refresh", "refresh", "finish"}},
      {"fields that read as one label", crlf({record("10:00", "01-0\x01-89"), record("10:00", "01-0\x02-89")}),
       32 * 1024, {"01-0?-89 x1", "01-0?-89 x1", "refresh", "refresh", "finish"}},
      {"ended by a number out of range", crlf({a, b, record("12:00", "01-03-89", "9E999"), a}), 32 * 1024,
       {"01-02-89 x1", "01-03-89 x2", "finish"}},
      {"ended by a line too long in the block", joined({crlf({a, a}), std::string(40000, 'x')}), 64 * 1024,
       {"01-02-89 x2", "finish"}},
      {"the last line without its end", joined({crlf({a}), a}), 32 * 1024,
       {"01-02-89 x1", "refresh", "refresh", "+01-02-89 x1", "finish"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    RecordedProgress progress;
    try {
      tallyBytesInChunks(c.log, c.readSize, progress);
    } catch (const base::Failure&) {
    }
    EXPECT_EQ(progress.events, c.events) << c.name;
  }
}

TEST(Tally, CountersPast16Bits) {
  std::string log;
  for (int i = 0; i < 40000; ++i) log += "X called at 05:10 on 01-02-89 at 1200 \n";
  const Tallied t = tallied(log);
  EXPECT_EQ(t.tally.firstHalf[5], 40000);
  EXPECT_EQ(t.tally.speedCounts[1], 40000);
  EXPECT_EQ(t.tally.peak, 40000);
}

// A log that cannot be opened: the failure's kind and text.
TEST(LogFile, OpenFailures) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;  // leaves `path` unopenable
    base::FailureKind kind;
    const char* message;
    bool needsNonRoot = false;  // root reads every file
  } cases[] = {
      {"missing", [](const std::string&) {}, base::FailureKind::fileNotFound, "CALLERS.LOG not found"},
      {"a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
       base::FailureKind::ioError, "CALLERS.LOG cannot be read: Is a directory"},
      {"no access",
       [](const std::string& path) {
         testing_support::writeFile(path, "x\r\n");
         ASSERT_EQ(chmod(path.c_str(), 0), 0);
       },
       base::FailureKind::ioError, "CALLERS.LOG cannot be read: Permission denied", true},
      // A device is read for ever (/dev/zero) or waits on its hardware.
      {"a link to a device", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
       base::FailureKind::ioError, "CALLERS.LOG is not a regular file or a FIFO"},
      {"a socket",
       [](const std::string& path) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, path.size());
         ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(fd);
       },
       base::FailureKind::ioError, "CALLERS.LOG is not a regular file or a FIFO"},
      {"below a file",
       [](const std::string& path) {
         testing_support::writeFile(path, "x\r\n");
         ASSERT_EQ(rename(path.c_str(), (path + ".file").c_str()), 0);
         ASSERT_EQ(symlink("CALLERS.LOG.file/", path.c_str()), 0);
       },
       base::FailureKind::ioError, "CALLERS.LOG cannot be read: Not a directory"},
  };
  for (const Case& c : cases) {
    if (c.needsNonRoot && geteuid() == 0) continue;
    testing_support::TempDir dir;
    const std::string path = dir.file("CALLERS.LOG");
    c.make(path);
    try {
      openLog(path.c_str());
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const base::Failure& f) {
      EXPECT_EQ(f.kind, c.kind) << c.what;
      EXPECT_EQ(std::string(f.what()), c.message) << c.what;
    }
  }
}

TEST(LogFile, ReadErrorDuringTheTally) {
  testing_support::TempDir dir;
  LogFile log(::open(dir.path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(log.fd, 0);
  NoProgress progress;
  try {
    tallyLog(log, progress);
    ADD_FAILURE() << "no failure";
  } catch (const base::Failure& f) {
    EXPECT_EQ(f.kind, base::FailureKind::ioError);
    EXPECT_EQ(std::string(f.what()), "CALLERS.LOG cannot be read: Is a directory");
  }
}

// A progress that makes a change to the log at its first refresh, after the
// first block (or segment) the tally counted: a cut between reads.
class ChangeAtFirstRefresh final : public TallyProgress {
 public:
  explicit ChangeAtFirstRefresh(std::function<void()> change) : change_(std::move(change)) {}
  void counted(std::string_view, std::uint32_t, bool) override {}
  void refresh() override {
    if (!change_) return;
    const std::function<void()> change = std::move(change_);
    change_ = nullptr;
    change();
  }
  void flush() override {}
  void finish() override {}

 private:
  std::function<void()> change_;
};

// A log cut while it is read (rotated under the run) fails the tally rather
// than count a mix of the file before and after, in one pass or in segments;
// a log that grows is read on to its new end.
TEST(LogFile, ALogThatShrinksWhileItIsReadFails) {
  const std::string call = crlf({record("10:00"), "  bye"});
  struct Case {
    const char* what;
    std::size_t calls;
    off_t cutTo;  // -1: one call appended instead
  };
  const std::size_t inSegments = (9u << 20) / call.size();  // above the 8 MiB a file needs for segments
  for (const Case& c : std::vector<Case>{{"one pass, cut to nothing", 4000, 0},
                                         {"one pass, cut in the middle", 4000, 2000 * 36},
                                         {"one pass, grown", 4000, -1},
                                         {"segments, cut to nothing", inSegments, 0},
                                         {"segments, cut in the middle", inSegments, 4 << 20},
                                         {"segments, grown", inSegments, -1}}) {
    testing_support::TempDir dir;
    const std::string path = dir.file("CALLERS.LOG");
    std::string log;
    log.reserve(c.calls * call.size());
    for (std::size_t i = 0; i < c.calls; ++i) log += call;
    testing_support::writeFile(path, log);
    LogFile file = openLog(path.c_str());
    ChangeAtFirstRefresh progress([&] {
      if (c.cutTo >= 0) {
        ASSERT_EQ(::truncate(path.c_str(), c.cutTo), 0);
      } else {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, call.data(), call.size()), static_cast<ssize_t>(call.size()));
        ::close(fd);
      }
    });
    try {
      const records::CallTally t = tallyLog(file, progress);
      EXPECT_LT(c.cutTo, 0) << c.what << ": no failure";
      EXPECT_EQ(calls(t), static_cast<std::int64_t>(c.calls) + 1) << c.what;
    } catch (const base::Failure& f) {
      EXPECT_GE(c.cutTo, 0) << c.what << ": " << f.what();
      EXPECT_EQ(f.kind, base::FailureKind::ioError) << c.what;
      EXPECT_EQ(std::string(f.what()), "CALLERS.LOG changed while it was read") << c.what;
      EXPECT_EQ(f.detail, "changed while it was read") << c.what;
    }
  }
}

// A FIFO without a writer neither blocks the open nor the tally.
TEST(LogFile, FifoWithoutWriter) {
  testing_support::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("CALLERS.LOG").c_str(), 0644), 0);
  LogFile log = openLog(dir.file("CALLERS.LOG").c_str());
  NoProgress progress;
  EXPECT_EQ(tallyLog(log, progress).peak, 0);
}

TEST(LogFile, TallyOfAFile) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir.file("CALLERS.LOG"), crlf({record("10:00"), "  bye", record("22:45", "01-03-89")}));
  LogFile log = openLog(dir.file("CALLERS.LOG").c_str());
  NoProgress progress;
  const records::CallTally t = tallyLog(log, progress);
  EXPECT_EQ(t.firstHalf[10], 1);
  EXPECT_EQ(t.secondHalf[22], 1);
  EXPECT_EQ(t.lastDate, "01-03-89");
  closeLog(log);
  EXPECT_EQ(log.fd, -1);
}

}  // namespace
}  // namespace callers_log
