#include "board_logs/log_readers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/failure.h"
#include "board_logs/log_format.h"
#include "fuzz/checks.h"

namespace board_logs {
namespace {

std::string fixturePath(const std::string& name) { return std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/" + name; }

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A call as the tests keep it.
struct Call {
  records::CallDate date;
  int hour = 0;
  int minute = 0;
  std::string name;
  records::Connection connection = records::Connection::other;
  std::int64_t bps = 0;
};

// What a reading handed on, in the terms of the graph.
struct Summary {
  std::vector<Call> calls;
  ReadStats stats;
  std::array<std::int64_t, 24> firstHalf{};
  std::array<std::int64_t, 24> secondHalf{};
  std::array<std::int64_t, 7> connections{};
  std::string first;  // YYYY-MM-DD of the earliest call
  std::string last;
};

std::string isoDate(const records::CallDate& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

Summary summarise(std::vector<Call> calls, const ReadStats& stats) {
  Summary s;
  s.stats = stats;
  for (const Call& c : calls) {
    (c.minute < 30 ? s.firstHalf : s.secondHalf)[static_cast<std::size_t>(c.hour)] += 1;
    s.connections[static_cast<std::size_t>(c.connection)] += 1;
    const std::string date = isoDate(c.date);
    if (s.first.empty() || date < s.first) s.first = date;
    if (s.last.empty() || date > s.last) s.last = date;
  }
  s.calls = std::move(calls);
  return s;
}

CallSink collector(std::vector<Call>& calls) {
  return [&calls](const records::CallRecord& r) {
    EXPECT_GE(r.hour, 0);
    EXPECT_LE(r.hour, 23);
    EXPECT_GE(r.minute, 0);
    EXPECT_LE(r.minute, 59);
    calls.push_back(Call{r.date, r.hour, r.minute, std::string(r.name), r.connection, r.bps});
  };
}

// Reads the files (in memory, in this order) as `format`, one run.
Summary readTexts(LogFormat format, const std::vector<std::pair<std::string, std::string>>& files, bool utc = true) {
  std::vector<Call> calls;
  ReadState state;
  ReadStats stats;
  ReadOptions options;
  options.utc = utc;
  const CallSink sink = collector(calls);
  for (const auto& [name, bytes] : files) {
    base::ByteSource input;
    input.bytes = bytes;
    readCalls(format, input, name, options, state, sink, stats);
  }
  finishReading(state, sink, stats);
  return summarise(std::move(calls), stats);
}

// A half-hour slot and its count.
struct Slot {
  int hour;
  bool second;
  std::int64_t count;
};

void expectSlots(const Summary& s, const std::vector<Slot>& slots, const std::string& what) {
  std::array<std::int64_t, 24> first{};
  std::array<std::int64_t, 24> second{};
  for (const Slot& slot : slots) (slot.second ? second : first)[static_cast<std::size_t>(slot.hour)] = slot.count;
  EXPECT_EQ(s.firstHalf, first) << what;
  EXPECT_EQ(s.secondHalf, second) << what;
}

// Connection counts in the order telnet, ssh, rlogin, web, modem, local, other.
using Connections = std::array<std::int64_t, 7>;

struct FixtureCase {
  LogFormat format;
  std::vector<std::string> files;
  std::vector<Slot> slots;
  Connections connections;
  std::string first;
  std::string last;
  std::int64_t skipped;
};

// Every fixture with its hand-checked half-hour counts, connection counts,
// period and skipped lines (UTC formats kept in UTC here).
TEST(LogReaders, FixturesGiveTheirHandCheckedCounts) {
  const FixtureCase cases[] = {
      // 12-hour file: 19:15 telnet, 00:05 rlogin (12:05a), 12:40 dial-up (12:40p), 13:10 new user over
      // SSH, 21:55 two logons in one block, 23:59 QWK hub; the 02:20a block never logged in and the
      // header at 25:61p is skipped. 24-hour file: 23:58 of the day before, 00:30, 14:00 dial-up.
      {LogFormat::synchronet, {"synchronet/030425.log", "synchronet/030525.log"},
       {{0, false, 1}, {0, true, 1}, {12, true, 1}, {13, false, 1}, {14, false, 1}, {19, false, 1}, {21, true, 1},
        {23, true, 2}},
       {3, 3, 1, 0, 2, 0, 0}, "2025-03-04", "2025-03-05", 1},
      // 03:15 telnet, 07:58 ssh, 16:00 rlogin, 23:59 raw, 00:30 on the 4th with the keys in another
      // order; a truncated line and one without `time` are skipped.
      {LogFormat::synchronetJson, {"synchronet-json/logon.jsonl"},
       {{0, true, 1}, {3, false, 1}, {7, true, 1}, {16, false, 1}, {23, true, 1}},
       {2, 1, 1, 0, 0, 0, 1}, "2025-03-04", "2025-03-05", 2},
      // 19:15 from an address, 23:58 local (no address), 08:07 a new account, 12:34 in a session
      // without a connect line (a time with seconds); one line of no known shape.
      {LogFormat::mystic, {"mystic/node1.log"},
       {{8, false, 1}, {12, true, 1}, {19, false, 1}, {23, true, 1}},
       {2, 0, 0, 0, 0, 1, 1}, "2025-03-04", "2025-03-05", 1},
      // 19:15 TELNET, 23:58 KB, 00:03 SSH, 12:30 TELNET/PIPE; the logon line with "#x" is skipped.
      {LogFormat::wwiv, {"wwiv/250304.log"},
       {{0, false, 1}, {12, true, 1}, {19, false, 1}, {23, true, 1}},
       {2, 1, 0, 0, 0, 1, 0}, "2025-03-04", "2025-03-05", 1},
      // 20:00 over SSH; 00:00 whose connect line is in the previous file; 03:15 over WebSocket; a
      // debug-level login line is no call; a cut record and a line that is no JSON are skipped.
      {LogFormat::enigma, {"enigma/enigma-bbs.log.0", "enigma/enigma-bbs.log"},
       {{0, false, 1}, {3, false, 1}, {20, false, 1}},
       {1, 1, 0, 1, 0, 0, 0}, "2025-03-04", "2025-03-05", 2},
      // Newest file first, as a shell glob gives them: the same.
      {LogFormat::enigma, {"enigma/enigma-bbs.log", "enigma/enigma-bbs.log.0"},
       {{0, false, 1}, {3, false, 1}, {20, false, 1}},
       {1, 1, 0, 1, 0, 0, 0}, "2025-03-04", "2025-03-05", 2},
      // 19:15 telnet, 22:14 ssh (a new user), 00:01 on the next day's file joined to the SSH connect
      // of 23:58, 00:20 in the layout without a process id; one line of no known shape.
      {LogFormat::magicka, {"magicka/20250304.log", "magicka/20250305.log"},
       {{0, false, 2}, {19, false, 1}, {22, false, 1}},
       {1, 2, 0, 0, 0, 0, 1}, "2025-03-04", "2025-03-05", 1},
      {LogFormat::magicka, {"magicka/20250305.log", "magicka/20250304.log"},
       {{0, false, 2}, {19, false, 1}, {22, false, 1}},
       {1, 2, 0, 0, 0, 0, 1}, "2025-03-04", "2025-03-05", 1},
      // The wordings before 2022-05-07: Telnet 19:15, SSH 21:40, WebSocket 23:05 (its debug-level login
      // no call); a connect that never logged in.
      {LogFormat::enigma, {"enigma-2021/enigma-bbs.log"},
       {{19, false, 1}, {21, true, 1}, {23, false, 1}},
       {1, 1, 0, 1, 0, 0, 0}, "2021-06-01", "2021-06-01", 0},
      // The wordings of 2022-05-07 to 2022-08-18: Telnet 08:05, SSH 13:46 named in the text only.
      {LogFormat::enigma, {"enigma-2022/enigma-bbs.log"},
       {{8, false, 1}, {13, true, 1}},
       {1, 1, 0, 0, 0, 0, 0}, "2022-06-10", "2022-06-10", 0},
      // bps numbers: 38400 and 115200 Telnet, 2400 and 14400 modem, KB local.
      {LogFormat::wwiv, {"wwiv-2016/161016.log"},
       {{9, false, 1}, {17, false, 1}, {20, true, 1}, {22, false, 1}, {23, true, 1}},
       {2, 0, 0, 0, 2, 1, 0}, "2016-10-16", "2016-10-16", 0},
  };
  for (const FixtureCase& c : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : c.files) files.emplace_back(fixturePath(name), fileBytes(fixturePath(name)));
    const Summary s = readTexts(c.format, files);
    const std::string what = std::string(formatName(c.format)) + " " + c.files.front();
    expectSlots(s, c.slots, what);
    EXPECT_EQ(s.connections, c.connections) << what;
    EXPECT_EQ(s.first, c.first) << what;
    EXPECT_EQ(s.last, c.last) << what;
    EXPECT_EQ(s.stats.skipped, c.skipped) << what;
    EXPECT_EQ(s.stats.calls, static_cast<std::int64_t>(s.calls.size())) << what;
  }
}

// Names, dates and speeds of single calls, found by time.
TEST(LogReaders, NamesDatesAndSpeedsAsTheLogsWriteThem) {
  struct Expected {
    LogFormat format;
    std::vector<std::string> files;
    int hour, minute;
    std::string date;
    std::string name;
    records::Connection connection;
    std::int64_t bps;
  } cases[] = {
      {LogFormat::synchronet, {"synchronet/030425.log"}, 19, 15, "2025-03-04", "Carol Tester", records::Connection::telnet, 0},
      {LogFormat::synchronet, {"synchronet/030425.log"}, 0, 5, "2025-03-04", "Eve Sample", records::Connection::rlogin, 0},
      {LogFormat::synchronet, {"synchronet/030425.log"}, 12, 40, "2025-03-04", "Frank Modem", records::Connection::modem, 2400},
      {LogFormat::synchronet, {"synchronet/030425.log"}, 13, 10, "2025-03-04", "", records::Connection::ssh, 0},
      {LogFormat::synchronet, {"synchronet/030425.log"}, 23, 59, "2025-03-04", "EXAMPLEHUB", records::Connection::telnet, 0},
      {LogFormat::synchronet, {"synchronet/030525.log"}, 23, 58, "2025-03-04", "Dave Example", records::Connection::ssh, 0},
      {LogFormat::synchronet, {"synchronet/030525.log"}, 14, 0, "2025-03-05", "Frank Modem", records::Connection::modem, 30000},
      {LogFormat::synchronetJson, {"synchronet-json/logon.jsonl"}, 16, 0, "2025-03-05", "Bj\x94rn", records::Connection::rlogin, 0},
      {LogFormat::synchronetJson, {"synchronet-json/logon.jsonl"}, 0, 30, "2025-03-04", "Early Bird", records::Connection::telnet, 0},
      {LogFormat::mystic, {"mystic/node1.log"}, 23, 58, "2025-03-04", "Sysop", records::Connection::local, 0},
      {LogFormat::mystic, {"mystic/node1.log"}, 8, 7, "2025-03-05", "Dave Example", records::Connection::telnet, 0},
      {LogFormat::mystic, {"mystic/node1.log"}, 12, 34, "2025-03-05", "Grace Hopper", records::Connection::other, 0},
      {LogFormat::wwiv, {"wwiv/250304.log"}, 19, 15, "2025-03-04", "Carol Tester", records::Connection::telnet, 0},
      {LogFormat::wwiv, {"wwiv/250304.log"}, 23, 58, "2025-03-04", "Sysop", records::Connection::local, 0},
      {LogFormat::enigma, {"enigma/enigma-bbs.log", "enigma/enigma-bbs.log.0"}, 0, 0, "2025-03-05", "carol",
       records::Connection::telnet, 0},
      {LogFormat::enigma, {"enigma/enigma-bbs.log.0", "enigma/enigma-bbs.log"}, 3, 15, "2025-03-05", "eve",
       records::Connection::web, 0},
      {LogFormat::magicka, {"magicka/20250304.log", "magicka/20250305.log"}, 0, 1, "2025-03-05", "dave",
       records::Connection::ssh, 0},
      {LogFormat::magicka, {"magicka/20250304.log", "magicka/20250305.log"}, 0, 20, "2025-03-05", "olduser",
       records::Connection::other, 0},
      {LogFormat::enigma, {"enigma-2021/enigma-bbs.log"}, 21, 40, "2021-06-01", "dave", records::Connection::ssh, 0},
      {LogFormat::enigma, {"enigma-2022/enigma-bbs.log"}, 13, 46, "2022-06-10", "Dave Example", records::Connection::ssh, 0},
      {LogFormat::enigma, {"enigma-2022/enigma-bbs.log"}, 8, 5, "2022-06-10", "Carol", records::Connection::telnet, 0},
      {LogFormat::wwiv, {"wwiv-2016/161016.log"}, 17, 20, "2016-10-16", "Dave Example", records::Connection::telnet, 0},
      {LogFormat::wwiv, {"wwiv-2016/161016.log"}, 20, 45, "2016-10-16", "Ann Modem", records::Connection::modem, 2400},
      {LogFormat::wwiv, {"wwiv-2016/161016.log"}, 22, 10, "2016-10-16", "Bob Fast", records::Connection::modem, 14400},
  };
  for (const Expected& e : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : e.files) files.emplace_back(fixturePath(name), fileBytes(fixturePath(name)));
    const Summary s = readTexts(e.format, files);
    int found = 0;
    for (const Call& c : s.calls) {
      if (c.hour != e.hour || c.minute != e.minute) continue;
      ++found;
      EXPECT_EQ(isoDate(c.date), e.date) << e.name;
      EXPECT_EQ(c.name, e.name);
      EXPECT_EQ(c.connection, e.connection) << e.name;
      EXPECT_EQ(c.bps, e.bps) << e.name;
    }
    EXPECT_EQ(found, 1) << formatName(e.format) << " " << e.hour << ":" << e.minute;
  }
}

// A log of `format` whose one call is by `name` (raw bytes), in memory.
std::string logWithName(LogFormat format, const std::string& name, const std::string& jsonName) {
  switch (format) {
    case LogFormat::synchronet:
      return "@  19:15   Tue Mar 04 2025            Node   2\r\n@+ Telnet  h [192.0.2.1]\r\n++ (0012)  " + name +
             "  Logon 1 - 1\r\n";
    case LogFormat::synchronetJson:
      return "{\"time\":1741144520,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"" + jsonName + "\"}}\n";
    case LogFormat::mystic: return "Mar 04 2025 19:15 " + name + " logged in\n";
    case LogFormat::wwiv: return "4711: " + name + " #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n";
    case LogFormat::enigma:
      return "{\"name\":\"ENiGMA\xC2\xBD\",\"level\":30,\"username\":\"" + jsonName +
             "\",\"msg\":\"User \\\"x\\\" successfully logged in\",\"time\":\"2025-03-05T03:15:20.456Z\",\"v\":0}\n";
    case LogFormat::magicka: return "19:15:20 [31337][192.0.2.10] " + name + " logged in, on node 1\n";
    case LogFormat::callers: break;
  }
  return {};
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
  const std::string raw = std::string("Evil\x1B[2J\x07\x08\x7F") + "\x9B" + "31m";
  const std::string json = "Evil\\u001b[2J\\u0007\\b\\u007f\\u009b31m\\u0000";
  for (const LogFormat format : {LogFormat::synchronet, LogFormat::synchronetJson, LogFormat::mystic, LogFormat::wwiv,
                                 LogFormat::enigma, LogFormat::magicka}) {
    const Summary s = readTexts(format, {{"20250304.log", logWithName(format, raw, json)}});
    ASSERT_EQ(s.calls.size(), 1u) << formatName(format);
    const std::string& name = s.calls[0].name;
    EXPECT_TRUE(printable(name, format == LogFormat::enigma)) << formatName(format) << ": " << name;
    EXPECT_EQ(name.substr(0, 5), "Evil?") << formatName(format);
    EXPECT_NE(name.find("[2J"), std::string::npos) << formatName(format);
  }
}

// A raw CP437 byte in a JSON string is read as that byte, in both JSON logs;
// a valid UTF-8 name stays UTF-8.
TEST(LogReaders, RawBytesInJsonStringsAreRead) {
  for (const LogFormat format : {LogFormat::synchronetJson, LogFormat::enigma}) {
    const Summary raw = readTexts(format, {{"log", logWithName(format, "", "Bj\x94rn \x81")}});
    ASSERT_EQ(raw.calls.size(), 1u) << formatName(format);
    EXPECT_EQ(raw.calls[0].name, "Bj\x94rn \x81") << formatName(format);
    const Summary utf8 = readTexts(format, {{"log", logWithName(format, "", "Bj\xC3\xB6rn")}});
    ASSERT_EQ(utf8.calls.size(), 1u) << formatName(format);
    EXPECT_EQ(utf8.calls[0].name, "Bj\xC3\xB6rn") << formatName(format);
  }
}

// Lines too long, cut off or of no known shape are skipped and counted,
// and the reading goes on with the next line.
TEST(LogReaders, BadLinesAreSkippedAndCounted) {
  const std::string tooLong(kMaxReaderLine + 1, 'x');
  for (const LogFormat format : {LogFormat::synchronet, LogFormat::synchronetJson, LogFormat::mystic, LogFormat::wwiv,
                                 LogFormat::enigma, LogFormat::magicka}) {
    const std::string good = logWithName(format, "Carol", "Carol");
    const std::string cut = good.substr(0, good.find('\n') / 2);
    const Summary s = readTexts(format, {{"20250304.log", tooLong + "\n" + good + cut}});
    EXPECT_EQ(s.calls.size(), 1u) << formatName(format);
    EXPECT_EQ(s.stats.skipped, 2) << formatName(format);
  }
}

// Random changes and cuts of the fixtures never crash a reader, and every
// call handed on keeps the readers' properties (the fuzz target's checks).
TEST(LogReaders, AnyBytesReadWithoutHarm) {
  const std::pair<LogFormat, std::string> fixtures[] = {
      {LogFormat::synchronet, "synchronet/030425.log"}, {LogFormat::synchronetJson, "synchronet-json/logon.jsonl"},
      {LogFormat::mystic, "mystic/node1.log"},          {LogFormat::wwiv, "wwiv/250304.log"},
      {LogFormat::enigma, "enigma/enigma-bbs.log.0"},   {LogFormat::magicka, "magicka/20250304.log"}};
  std::uint64_t state = 88172645463325252ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (std::size_t f = 0; f < std::size(fixtures); ++f) {
    const auto& [format, name] = fixtures[f];
    const std::string bytes = fileBytes(fixturePath(name));
    for (int round = 0; round < 200; ++round) {
      std::string mutated = bytes;
      for (int i = 0; i < 8; ++i) mutated[next() % mutated.size()] = static_cast<char>(next());
      mutated.resize(next() % (mutated.size() + 1));
      readTexts(format, {{name, mutated}});
      // Also as the fuzz target reads it: a format, a cut into two files and
      // the UTC flag picked at random.
      const char pick = static_cast<char>(next() + f);
      ASSERT_EQ(fuzz::checkLogReaders(std::string(1, pick) + mutated), "") << name << " round " << round;
    }
  }
}

// Reading from a file descriptor, with the head already taken, gives what
// reading the bytes in memory gives, also for lines across the block ends.
TEST(LogReaders, FileReadingMatchesMemoryReading) {
  std::string log;
  for (int i = 0; log.size() < 3u * 1024 * 1024; ++i) {
    log += "Mar 04 2025 " + std::string(i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + ":15 Caller " +
           std::string(static_cast<std::size_t>(i % 97), 'x') + " logged in\n";
  }
  log += std::string(kMaxReaderLine + 5000, 'y') + "\nMar 04 2025 23:45 Last Caller logged in";
  char path[] = "/tmp/hourbar_reader_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  const std::string head = readHead(fd, kHeadSize, path);
  std::vector<Call> calls;
  ReadState state;
  ReadStats stats;
  base::ByteSource input;
  input.fd = fd;
  input.head = head;
  readCalls(LogFormat::mystic, input, path, ReadOptions{}, state, collector(calls), stats);
  ::close(fd);
  ::unlink(path);
  const Summary fromFile = summarise(std::move(calls), stats);
  const Summary fromMemory = readTexts(LogFormat::mystic, {{"node1.log", log}});
  EXPECT_EQ(fromFile.firstHalf, fromMemory.firstHalf);
  EXPECT_EQ(fromFile.secondHalf, fromMemory.secondHalf);
  EXPECT_EQ(fromFile.stats.calls, fromMemory.stats.calls);
  EXPECT_EQ(fromFile.stats.lines, fromMemory.stats.lines);
  EXPECT_EQ(fromFile.stats.skipped, 1);
  EXPECT_EQ(fromMemory.stats.skipped, 1);
  ASSERT_FALSE(fromFile.calls.empty());
  EXPECT_EQ(fromFile.calls.back().name, "Last Caller");
}

// The session join holds only a bounded number of sessions however many
// never log in, and a login whose connect line never comes is a call of
// connection `other`.
TEST(LogReaders, EnigmaSessionJoinStaysBounded) {
  std::string log;
  for (int i = 0; i < 70000; ++i)
    log += "{\"sessionId\":\"s" + std::to_string(i) +
           "\",\"serverName\":\"Telnet\",\"level\":30,\"msg\":\"Client connected on node 1 (Telnet/23)\","
           "\"time\":\"2025-03-05T03:15:07.123Z\"}\n";
  log += "{\"sessionId\":\"lost\",\"username\":\"lost\",\"level\":30,\"msg\":\"User \\\"lost\\\" successfully "
         "logged in\",\"time\":\"2025-03-05T03:20:00.000Z\"}\n";
  std::vector<Call> calls;
  ReadState state;
  ReadStats stats;
  base::ByteSource input;
  input.bytes = log;
  readCalls(LogFormat::enigma, input, "enigma-bbs.log", ReadOptions{true}, state, collector(calls), stats);
  EXPECT_LE(state.enigma.open.size(), state.enigma.maxOpen);
  EXPECT_LE(state.enigma.openOrder.size(), 2 * state.enigma.maxOpen + 16);
  EXPECT_TRUE(calls.empty());
  finishReading(state, collector(calls), stats);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].connection, records::Connection::other);
  EXPECT_EQ(stats.calls, 1);
}

TEST(LogReaders, TheCallersLogIsNotReadHere) {
  ReadState state;
  ReadStats stats;
  std::vector<Call> calls;
  base::ByteSource input;
  input.bytes = "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n";
  EXPECT_THROW(readCalls(LogFormat::callers, input, "CALLERS.LOG", ReadOptions{}, state, collector(calls), stats),
               base::Failure);
}

}  // namespace
}  // namespace board_logs
