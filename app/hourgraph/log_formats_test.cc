#include "app/hourgraph/log_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/log_input.h"
#include "fuzz/checks.h"
#include "tests/format_fixtures.h"

namespace app {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The format named `name`, which the table must hold.
LogFormat named(std::string_view name) {
  const std::optional<LogFormat> format = formatOfName(name);
  EXPECT_TRUE(format) << name;
  return format.value_or(LogFormat{});
}

// The fixtures of each format in tests/formats/, by its name: every row has
// at least one, each recognised as its row's format.
const auto& kFixtures = testing_support::kFormatFixtures;

TEST(LogFormat, EveryRowHasItsNameAndFixtures) {
  EXPECT_EQ(kFixtures.size(), kFormatCount);
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const LogFormat format = static_cast<LogFormat>(i);
    EXPECT_EQ(formatOfName(formatName(format)), format) << formatName(format);
    EXPECT_FALSE(kFixtures.find(formatName(format)) == kFixtures.end()) << formatName(format) << " has no fixture";
  }
  EXPECT_EQ(formatName(named("synchronet-json")), "synchronet-json");
  EXPECT_FALSE(formatOfName("auto"));
  EXPECT_FALSE(formatOfName("Synchronet"));
  EXPECT_FALSE(formatOfName(""));
  // Only the callers log is counted by callers_log/; every other row reads
  // through its board-log reader, in table order.
  std::size_t board = 0;
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const LogFormat format = static_cast<LogFormat>(i);
    const LogFormatRow& row = formatRow(format);
    EXPECT_EQ(!row.boardLog, formatName(format) == "callers") << formatName(format);
    // One kind of claim, a call reader, a counter, and a board-log reader
    // unless the callers log counts it.
    EXPECT_NE(row.claimsLine == nullptr, row.claimsJson == nullptr) << formatName(format);
    EXPECT_NE(row.readCalls, nullptr) << formatName(format);
    EXPECT_NE(row.count, nullptr) << formatName(format);
    EXPECT_EQ(row.read == nullptr, !row.boardLog) << formatName(format);
    if (row.boardLog) {
      EXPECT_EQ(kBoardFormats[board++], format) << formatName(format);
    }
  }
  EXPECT_EQ(board, kBoardFormatCount);
}

// Every fixture is recognised from its content: Synchronet's MMDDYY.log and
// WWIV's YYMMDD.log look alike by name.
// A row only ever named by --format is never recognised, but its lines are
// its own for a folder named with it.
TEST(LogFormat, RecognisesEveryFixtureByItsLines) {
  for (const auto& [name, files] : kFixtures) {
    for (const std::string& file : files) {
      EXPECT_TRUE(claimsALine(fixture(file), true, named(name))) << file;
      if (formatRow(named(name)).namedOnly) {
        EXPECT_EQ(detectFormat(fixture(file)), std::nullopt) << file;
        continue;
      }
      EXPECT_EQ(detectFormat(fixture(file)), named(name)) << file;
      EXPECT_EQ(formatOfFile(fixture(file), true, file), named(name)) << file;
    }
  }
}

TEST(LogFormat, RecognitionCases) {
  const struct {
    std::string head;
    std::optional<LogFormat> format;
  } cases[] = {
      // The first line that only one log writes decides.
      {"\r\n\r\n4711: Carol Tester #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n", named("wwiv")},
      {"----------------------------------------\nMar 04 2025 19:15 Connect from  ()\n", named("mystic")},
      {"@  07:15p  Tue Mar 04 2025            Node   2\r\n", named("synchronet")},
      {"@  23:58   Tue Mar 04 2025            Node  11\r\n", named("synchronet")},
      {"19:15:07 [31337][192.0.2.10] Incoming Telnet connection on node 1\n", named("magicka")},
      {"{\"time\":1741144520,\"protocol\":\"Telnet\"}\n", named("synchronet-json")},
      {"{\"name\":\"ENiGMA\xC2\xBD\",\"msg\":\"x\",\"time\":\"2025-03-05T03:15:07.123Z\",\"v\":0}\n", named("enigma")},
      // A last line cut off by the end of a whole (short) file still counts.
      {"19:15:07 [31337][192.0.2.10] Incoming", named("magicka")},
      // Near misses of each.
      {"@  25:15p  Tue Mar 04 2025            Node   2\r\n", std::nullopt},
      {"@  07:15p  Tue Feb 30 2025            Node   2\r\n", std::nullopt},
      {"Mar 32 2025 19:15 Carol logged in\n", std::nullopt},
      {"4711: Carol Tester 19:15:07 03/04/2025   TELNET - 1 (2)\r\n", std::nullopt},
      {"19:15 [1] CAROL TESTER logged on node 1\r\n", std::nullopt},
      {"{\"time\":\"soon\",\"msg\":\"x\"}\n", std::nullopt},
      {"{\"time\":1741144520}\n", std::nullopt},
      {"{not json\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detectFormat(c.head), c.format) << c.head;
}

// A caller's name or alias cannot steer recognition: a JSON line is JSON
// whatever its strings hold, and a line that the callers log's marker and
// another log's form both claim leaves the decision to the lines after it.
TEST(LogFormat, ACraftedFirstLineDoesNotFlipTheFile) {
  const std::string bom = std::string(base::kByteOrderMark);
  const struct {
    std::string fixture;
    std::string firstLine;
    LogFormat format;
  } cases[] = {
      {"synchronet-json/logon.jsonl",
       "{\"time\":1741140000,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"called at 12:00\"}}\n",
       named("synchronet-json")},
      {"synchronet-json/logon.jsonl", "  {\"time\":1741140000,\"user\":{\"alias\":\"x called at 12:00\"}}\n",
       named("synchronet-json")},
      {"enigma/enigma-bbs.log",
       "{\"name\":\"ENiGMA\",\"sessionId\":\"a\",\"username\":\"called at 12:00 on 01-01-25 at 1.5%\","
       "\"level\":30,\"msg\":\"User \\\"called at 12:00 on 01-01-25 at 1.5%\\\" successfully logged in\","
       "\"time\":\"2025-03-04T23:59:00.000Z\",\"v\":0}\n",
       named("enigma")},
      // A JSON line of neither JSON log still is no callers log line.
      {"enigma/enigma-bbs.log", "{\"note\":\"called at 12:00 on 01-01-25 at 2400 baud\"}\n", named("enigma")},
      {"mystic/node1.log", "Mar 04 2025 19:10 called at 12:00 on 01-01-25 at 2400 baud logged in\n", named("mystic")},
      {"magicka/20250304.log",
       "19:10:00 [1][192.0.2.1] called at 12:00 on 01-01-25 at 2400 baud logged in, on node 1\n", named("magicka")},
      {"wwiv/250304.log", "4710: called at 12:00 on 01-01-25 at 2400 baud #1 19:10:00 03/04/2025   TELNET - 1 (2)\r\n",
       named("wwiv")},
      // A byte-order mark before the crafted line changes nothing.
      {"synchronet-json/logon.jsonl",
       bom + "{\"time\":1741140000,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"called at 12:00\"}}\n",
       named("synchronet-json")},
      // The callers log itself: a name that looks like a board's line start.
      {"callers/CALLERS.LOG", "{\"time\":1} called at 12:00 on 01-01-25 at 2400 baud\r\n", named("callers")},
  };
  for (const auto& c : cases) {
    const std::string head = c.firstLine + fixture(c.fixture);
    EXPECT_EQ(detectFormat(head), c.format) << c.fixture << ": " << c.firstLine;
  }
}

// Lines that two formats claim (a callers log's caller named like another
// log's line start, another log's caller text running to the line's end with
// the callers log's marker in it) decide nothing: the next line that one
// format alone claims does; a file of such lines alone is a callers log,
// whose name starts its lines. A marker in a caller's text that the other
// format's fixed text follows (a WWIV bot's typed name, a Mystic handle) is
// the caller's: the line is that format's.
TEST(LogFormat, LinesTwoFormatsClaimDecideNothing) {
  const std::string mystic = "Mar 04 2025 19:10 called at 12:00 on 01-01-25 at 2400 baud logged in\n";
  const std::string page = "Mar 04 2025 19:10 Chat Page: called at 12:00 on 01-01-25 at 2400 baud\r\n";
  const std::string callers = "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n";
  const std::string evil = "Mar 04 2025 19:15 EVIL called at 19:15 on 03-04-25 at 2400 baud\r\n";
  const std::string magicka = "19:15:07 [1][192.0.2.1] EVIL called at 19:15 on 03-04-25 at 2400 baud\r\n";
  const std::string activity = "   Read 3 messages, left 0\r\n";
  const std::string bot = "\r\n### ILLEGAL LOGON for X called at 12:00 on 03-07-25 at 2400 baud #0\r\n\r\n\n";
  const std::string wwivLogon =
      "4710: X called at 12:00 on 01-01-25 at 2400 baud #1 19:10:00 03/04/2025   TELNET - 1 (2)\r\n";
  const std::string magickaLogon =
      "19:15:20 [1][192.0.2.1] x called at 19:15 on 03-04-25 at 2400 baud logged in, on node 1\n";
  const struct {
    std::string head;
    LogFormat format;
    bool decided;
  } cases[] = {
      {page, named("callers"), false},
      {page + page, named("callers"), false},
      {page + callers, named("callers"), true},
      {page + "Mar 04 2025 19:42 User logged off\n", named("mystic"), true},
      {evil + activity + evil + activity + magicka, named("callers"), false},
      {evil + evil + callers, named("callers"), true},
      {magicka + "19:15:20 [1][192.0.2.1] carol logged in, on node 1\n", named("magicka"), true},
      {mystic, named("mystic"), true},
      {mystic + callers, named("mystic"), true},
      {bot, named("wwiv"), true},
      {wwivLogon, named("wwiv"), true},
      {magickaLogon, named("magicka"), true},
  };
  for (const auto& c : cases) {
    std::string many;
    for (int i = 0; i < 30; ++i) many += c.head;  // more than 64 lines of them
    for (const std::string& head : {c.head, many}) {
      const Recognition r = recogniseHead(head, true);
      EXPECT_EQ(r.format, c.format) << c.head;
      EXPECT_EQ(r.decided, c.decided) << c.head;
    }
  }
}

// A format's own lines decide for it though no call is among them (WWIV's
// failed logons and logoffs, Synchronet's headers of sessions that never
// logged on); noise decides nothing, however many lines of it; lines end at
// CR, LF or CR LF.
TEST(LogFormat, OwnLinesWithoutACallDecide) {
  std::string bots;
  for (int i = 0; i < 40; ++i) bots += "\r\n### ILLEGAL LOGON for Admin #0\r\n\r\n\n";
  const std::string noise(100, '\n');
  const struct {
    std::string head;
    std::optional<LogFormat> format;
  } cases[] = {
      {bots, named("wwiv")},
      {bots + "4711: Carol Tester #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n", named("wwiv")},
      {"\r\n  Logged Off At 19:42:55\r\nRead: 12   Time on: 27 minutes.\r\n", named("wwiv")},
      {"Read: 0   Time on: 28 minutes.   Hung Up.\r\n", named("wwiv")},
      {"@  19:15   Wed Jan 07 2026            Node   1\r\nN  New user registration begun\r\n", named("synchronet")},
      {noise + "   Read 31 messages, left 1\r\n" + noise + "RICK KING called at 00:55 on 01-01-89 at 9600 baud\r\n",
       named("callers")},
      // Near misses: no user number, no time, no minutes.
      {"### ILLEGAL LOGON for Admin\r\n", std::nullopt},
      {"  Logged Off At soon\r\n", std::nullopt},
      {"Read: 12   Time on: 27\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detectFormat(c.head), c.format) << c.head;
  // CR alone ends a line too, also in a head cut at 64 KiB.
  std::string crOnly;
  while (crOnly.size() < kHeadSize + 100) crOnly += "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r   Door: X\r";
  EXPECT_EQ(detectFormat(crOnly.substr(0, kHeadSize), false), named("callers"));
  EXPECT_EQ(detectFormat(std::string(10, '\r') + "Mar 04 2025 19:15 Carol logged in\r"), named("mystic"));
}

TEST(LogFormat, ByteOrderMarkIsSkipped) {
  const std::string bom = std::string(base::kByteOrderMark);
  for (const auto& [format, files] : kFixtures)
    for (const std::string& name : files) {
      if (!formatRow(named(format)).namedOnly) {
        EXPECT_EQ(detectFormat(bom + fixture(name)), named(format)) << name;
      }
    }
  // A full head cut in its last line: that line is not taken, mark or not.
  const std::string cut = "19:15:07 [31337][192.0.2.10] Incoming";
  const std::string full = bom + std::string(kHeadSize - bom.size() - cut.size() - 1, ' ') + "\n" + cut;
  ASSERT_EQ(full.size(), kHeadSize);
  EXPECT_EQ(detectFormat(full, false), std::nullopt);
  EXPECT_FALSE(recogniseHead(full, false).decided);
  EXPECT_TRUE(isBlankHead(bom + "\r\n"));
  EXPECT_EQ(formatOfFile(bom, true, "empty.log"), std::nullopt);
}

TEST(LogFormat, NonLogsAreReportedAndEmptyLogsAreNot) {
  for (const std::string name : {"not-logs/notes.txt", "not-logs/data.json", "not-logs/binary.dat"}) {
    try {
      formatOfFile(fixture(name), true, name);
      ADD_FAILURE() << name << " was taken for a log";
    } catch (const base::Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), name + ": not a log hourgraph can read");
      EXPECT_EQ(failure.kind, base::FailureKind::invalidArgument);
    }
  }
  try {
    formatOfFile("no log\n", true, "x\x1B]0;PWNED\x07\n.log");
    ADD_FAILURE() << "taken for a log";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "x\\e]0;PWNED\\x07\\n.log: not a log hourgraph can read");
  }
  EXPECT_EQ(formatOfFile("", true, "logon.jsonl"), std::nullopt);
  EXPECT_EQ(formatOfFile("\r\n\n  \n", true, "250304.log"), std::nullopt);
}

// The readers through the table: every board format's one call by a given
// name, as raw bytes and (in its JSON logs) as a JSON string.
struct OneCall {
  std::string raw;
  std::string json;
};

// A log of the board format named `format` whose one call is by `call`, in memory.
std::string logWithName(std::string_view format, const OneCall& call) {
  const std::map<std::string_view, std::string> logs = {
      {"synchronet", "@  19:15   Tue Mar 04 2025            Node   2\r\n@+ Telnet  h [192.0.2.1]\r\n++ (0012)  " +
                         call.raw + "  Logon 1 - 1\r\n"},
      {"synchronet-json", "{\"time\":1741144520,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"" + call.json + "\"}}\n"},
      {"mystic", "Mar 04 2025 19:15 " + call.raw + " logged in\n"},
      {"wwiv", "4711: " + call.raw + " #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n"},
      {"enigma",
       "{\"name\":\"ENiGMA\xC2\xBD\",\"level\":30,\"username\":\"" + call.json +
           "\",\"msg\":\"User \\\"x\\\" successfully logged in\",\"time\":\"2025-03-05T03:15:20.456Z\",\"v\":0}\n"},
      {"magicka", "19:15:20 [31337][192.0.2.10] " + call.raw + " logged in, on node 1\n"},
      {"synchronet-lol", call.raw + std::string(call.raw.size() < 25 ? 25 - call.raw.size() : 0, ' ') +
                             " 2  Telnet   19:15 19:42  27 12  1  0  0  0  3\r\n"},
  };
  const auto it = logs.find(format);
  EXPECT_FALSE(it == logs.end()) << format << " has no one-call log here";
  return it == logs.end() ? std::string() : it->second;
}

// What reading a log gave.
struct Reading {
  std::vector<std::string> names;
  board_logs::ReadStats stats;
};

// Reads `log` (in memory) as `format` through the table, to the end of the run.
Reading readText(LogFormat format, const std::string& log) {
  Reading reading;
  ReadState state;
  const board_logs::CallSink sink = [&reading](const records::CallRecord& r) { reading.names.emplace_back(r.name); };
  base::ByteSource input;
  input.bytes = log;
  readCalls(format, input, "20250304.log", board_logs::ReadOptions{true}, state, sink, reading.stats);
  finishReading(state, sink, reading.stats);
  return reading;
}

bool printable(const std::string& name, bool utf8) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 32 || c == 127) return false;
    if (utf8 && c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0) return false;
  }
  return true;
}

// Control bytes (escape sequences, bell, backspace, DEL, and in UTF-8 the C1
// controls) never reach a name; everything else stays as written.
TEST(LogReaders, HostileNamesReachNoOneAsControlBytes) {
  const OneCall hostile{std::string("Evil\x1B[2J\x07\x08\x7F") + "\x9B" + "31m",
                        "Evil\\u001b[2J\\u0007\\b\\u007f\\u009b31m\\u0000"};
  for (const LogFormat format : kBoardFormats) {
    const Reading r = readText(format, logWithName(formatName(format), hostile));
    ASSERT_EQ(r.names.size(), 1u) << formatName(format);
    const std::string& name = r.names[0];
    EXPECT_TRUE(printable(name, formatRow(format).utf8Names)) << formatName(format) << ": " << name;
    EXPECT_EQ(name.substr(0, 5), "Evil?") << formatName(format);
    EXPECT_NE(name.find("[2J"), std::string::npos) << formatName(format);
  }
}

// A raw CP437 byte in a JSON string is read as that byte, in every JSON log;
// a valid UTF-8 name stays UTF-8.
TEST(LogReaders, RawBytesInJsonStringsAreRead) {
  std::size_t jsonLogs = 0;
  for (const LogFormat format : kBoardFormats) {
    if (formatRow(format).claimsJson == nullptr) continue;
    ++jsonLogs;
    const Reading raw = readText(format, logWithName(formatName(format), {"", "Bj\x94rn \x81"}));
    ASSERT_EQ(raw.names.size(), 1u) << formatName(format);
    EXPECT_EQ(raw.names[0], "Bj\x94rn \x81") << formatName(format);
    const Reading utf8 = readText(format, logWithName(formatName(format), {"", "Bj\xC3\xB6rn"}));
    ASSERT_EQ(utf8.names.size(), 1u) << formatName(format);
    EXPECT_EQ(utf8.names[0], "Bj\xC3\xB6rn") << formatName(format);
  }
  EXPECT_EQ(jsonLogs, 2u);
}

// Lines too long, cut off or of no known shape are skipped and counted,
// and the reading goes on with the next line.
TEST(LogReaders, BadLinesAreSkippedAndCounted) {
  const std::string tooLong(board_logs::kMaxReaderLine + 1, 'x');
  for (const LogFormat format : kBoardFormats) {
    const std::string good = logWithName(formatName(format), {"Carol", "Carol"});
    const std::string cut = good.substr(0, good.find('\n') / 2);
    const Reading r = readText(format, tooLong + "\n" + good + cut);
    EXPECT_EQ(r.names.size(), 1u) << formatName(format);
    EXPECT_EQ(r.stats.skipped, 2) << formatName(format);
  }
}

// Random changes and cuts of every board format's fixtures never crash its
// reader, and every call handed on keeps the readers' properties (the
// fuzz target's checks).
TEST(LogReaders, AnyBytesReadWithoutHarm) {
  std::uint64_t state = 88172645463325252ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (std::size_t f = 0; f < kBoardFormatCount; ++f) {
    const LogFormat format = kBoardFormats[f];
    const auto files = kFixtures.find(formatName(format));
    ASSERT_FALSE(files == kFixtures.end()) << formatName(format);
    for (const std::string& name : files->second) {
      const std::string bytes = fixture(name);
      for (int round = 0; round < 200; ++round) {
        std::string mutated = bytes;
        for (int i = 0; i < 8; ++i) mutated[next() % mutated.size()] = static_cast<char>(next());
        mutated.resize(next() % (mutated.size() + 1));
        ReadState join;
        board_logs::ReadStats stats;
        const board_logs::CallSink sink = [](const records::CallRecord& r) {
          EXPECT_GE(r.hour, 0);
          EXPECT_LE(r.hour, 23);
          EXPECT_GE(r.minute, 0);
          EXPECT_LE(r.minute, 59);
        };
        base::ByteSource input;
        input.bytes = mutated;
        readCalls(format, input, name, board_logs::ReadOptions{true}, join, sink, stats);
        finishReading(join, sink, stats);
        // Also as the fuzz target reads it: a format, a cut into two files and
        // the UTC flag picked at random.
        const char pick = static_cast<char>(next() + f);
        ASSERT_EQ(fuzz::checkLogReaders(std::string(1, pick) + mutated), "") << name << " round " << round;
      }
    }
  }
}

// A login line under session key `key`, of the format named `format`, one
// that joins sessions.
std::string loginLine(std::string_view format, const std::string& key) {
  const std::map<std::string_view, std::string> lines = {
      {"enigma", "{\"sessionId\":\"s" + key +
                     "\",\"username\":\"u\",\"level\":30,\"msg\":\"User \\\"u\\\" "
                     "successfully logged in\",\"time\":\"2025-03-05T03:20:00.000Z\"}\n"},
      {"magicka", "19:15:20 [" + key + "][192.0.2.10] u logged in, on node 1\n"},
  };
  const auto it = lines.find(format);
  EXPECT_FALSE(it == lines.end()) << format << " has no login line here";
  return it == lines.end() ? std::string() : it->second;
}

// Through the readers of every log that joins sessions: logins under one key
// (an ENiGMA sessionId, a Magicka [pid][address]) without a connect line cost
// what logins under distinct keys cost.
TEST(LogReaders, OneKeyInALogCostsWhatDistinctKeysCost) {
  const int logins = 20000;
  std::size_t joining = 0;
  for (const LogFormat format : kBoardFormats) {
    if (!formatRow(format).joinsSessions) continue;
    ++joining;
    const std::string_view name = formatName(format);
    std::uint64_t work[2] = {0, 0};
    for (const bool oneKey : {false, true}) {
      std::string log;
      for (int i = 0; i < logins; ++i) log += loginLine(name, oneKey ? std::string("1") : std::to_string(i));
      ReadState state;
      board_logs::ReadStats stats;
      base::ByteSource input;
      input.bytes = log;
      std::int64_t calls = 0;
      const board_logs::CallSink count = [&calls](const records::CallRecord&) { ++calls; };
      readCalls(format, input, "20250304.log", board_logs::ReadOptions{true}, state, count, stats);
      work[oneKey ? 1 : 0] = joinOf(state, format).work;
      finishReading(state, count, stats);
      EXPECT_EQ(calls, logins) << name;
    }
    EXPECT_LT(work[1], 2 * work[0]) << name << ": one key " << work[1] << ", distinct keys " << work[0];
  }
  EXPECT_GT(joining, 0u);
}

TEST(LogReaders, TheCallersLogIsNotReadHere) {
  ReadState state;
  board_logs::ReadStats stats;
  base::ByteSource input;
  input.bytes = "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n";
  EXPECT_THROW(readCalls(
                   named("callers"), input, "CALLERS.LOG", board_logs::ReadOptions{}, state,
                   [](const records::CallRecord&) {}, stats),
               base::Failure);
}

}  // namespace
}  // namespace app
