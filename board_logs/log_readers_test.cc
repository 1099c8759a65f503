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
#include "base/log_input.h"
#include "board_logs/enigma_log.h"
#include "board_logs/magicka_log.h"
#include "board_logs/mystic_log.h"
#include "board_logs/synchronet_json_log.h"
#include "board_logs/synchronet_log.h"
#include "board_logs/synchronet_lol_log.h"
#include "board_logs/wwiv_log.h"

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

// Reads the files (in memory, in this order) by `read`, one run.
Summary readTexts(BoardLogReader read, const std::vector<std::pair<std::string, std::string>>& files, bool utc = true) {
  std::vector<Call> calls;
  SessionJoin join;
  ReadStats stats;
  ReadOptions options;
  options.utc = utc;
  const CallSink sink = collector(calls);
  for (const auto& [name, bytes] : files) {
    base::ByteSource input;
    input.bytes = bytes;
    readLog(read, input, name, options, &join, sink, stats);
  }
  finishReading(join, sink, stats);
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
  BoardLogReader read;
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
      // clang-format off
      // 12-hour file: 19:15 telnet, 00:05 rlogin (12:05a), 12:40 dial-up (12:40p), 13:10 a completed
      // registration over SSH (its "++" line after the "N" lines), 21:55 two logons in one block, 23:59 QWK
      // hub; the 02:20a block never logged in and the header at 25:61p is skipped. 24-hour file: 23:58 of
      // the day before, 00:30, 14:00 dial-up.
      {readSynchronetLog, {"synchronet/030425.log", "synchronet/030525.log"},
       {{0, false, 1}, {0, true, 1}, {12, true, 1}, {13, false, 1}, {14, false, 1}, {19, false, 1}, {21, true, 1},
        {23, true, 2}},
       {3, 3, 1, 0, 2, 0, 0}, "2025-03-04", "2025-03-05", 1},
      // Since 2025-12 every registration begins with an "N" line: refused (19:15, 19:20), canceled
      // (19:30) and left (21:00) ones have no "++" line and are no calls; 19:40 a completed one, 20:05
      // a logon.
      {readSynchronetLog, {"synchronet-2026/010726.log"}, {{19, true, 1}, {20, false, 1}},
       {1, 0, 1, 0, 0, 0, 0}, "2026-01-07", "2026-01-07", 0},
      // 03:15 telnet, 07:58 ssh, 16:00 rlogin, 23:59 raw, 00:30 on the 4th with the keys in another
      // order; a truncated line and one without `time` are skipped.
      {readSynchronetJsonLog, {"synchronet-json/logon.jsonl"},
       {{0, true, 1}, {3, false, 1}, {7, true, 1}, {16, false, 1}, {23, true, 1}},
       {2, 1, 1, 0, 0, 0, 1}, "2025-03-04", "2025-03-05", 2},
      // Before 2024-06-09 no `protocol`: the connection from `user.connection`, where a dial-up call
      // has its bps: 10:00 Telnet, 11:30 SSH, 13:15 at 2400, 14:45 at 9600, 16:20 at 14400, 18:05
      // RLogin, 20:40 Raw.
      {readSynchronetJsonLog, {"synchronet-json-2019/logon.jsonl"},
       {{10, false, 1}, {11, true, 1}, {13, false, 1}, {14, true, 1}, {16, false, 1}, {18, false, 1}, {20, true, 1}},
       {1, 1, 1, 0, 3, 0, 1}, "2020-01-15", "2020-01-15", 0},
      // The web interface's logons (node "Web", protocol HTTPS at 09:10, HTTP at 09:50), a Telnet one at 12:00.
      {readSynchronetJsonLog, {"synchronet-json-web/logon.jsonl"}, {{9, false, 1}, {9, true, 1}, {12, false, 1}},
       {1, 0, 0, 2, 0, 0, 0}, "2025-03-04", "2025-03-04", 0},
      // Synchronet's logoff list: 19:15 Telnet, 23:58 SSH (node 11), 12:40 at 2400 bps, 00:05 RLogin,
      // 16:00 Raw, 08:10 on node 122 (the columns after it moved); one line of no known shape.
      {readSynchronetLolLog, {"synchronet-lol/030425.lol"},
       {{0, false, 1}, {8, false, 1}, {12, true, 1}, {16, false, 1}, {19, false, 1}, {23, true, 1}},
       {2, 1, 1, 0, 1, 0, 1}, "2025-03-04", "2025-03-04", 1},
      // 19:15 from an address, 23:58 local (no address), 08:07 a new account, 12:34 in a session
      // without a connect line (a time with seconds); one line of no known shape.
      {readMysticLog, {"mystic/node1.log"},
       {{8, false, 1}, {12, true, 1}, {19, false, 1}, {23, true, 1}},
       {2, 0, 0, 0, 0, 1, 1}, "2025-03-04", "2025-03-05", 1},
      // A Windows build (CR LF) logs the caller's sysop pages: 19:15 and 21:05 logons, 22:44 a new
      // account whose handle ends in "logged in"; the pages whose reasons end so are no calls.
      {readMysticLog, {"mystic-windows/node1.log"}, {{19, false, 1}, {21, false, 1}, {22, true, 1}},
       {3, 0, 0, 0, 0, 0, 0}, "2025-03-04", "2025-03-04", 0},
      // 19:15 TELNET, 23:58 KB, 00:03 SSH, 12:30 TELNET/PIPE; the logon line with "#x" is skipped.
      {readWwivLog, {"wwiv/250304.log"},
       {{0, false, 1}, {12, true, 1}, {19, false, 1}, {23, true, 1}},
       {2, 1, 0, 0, 0, 1, 0}, "2025-03-04", "2025-03-05", 1},
      // 20:00 over SSH; 00:00 whose connect line is in the previous file; 03:15 over WebSocket; a
      // debug-level login line is no call; a cut record and a line that is no JSON are skipped.
      {readEnigmaLog, {"enigma/enigma-bbs.log.0", "enigma/enigma-bbs.log"},
       {{0, false, 1}, {3, false, 1}, {20, false, 1}},
       {1, 1, 0, 1, 0, 0, 0}, "2025-03-04", "2025-03-05", 2},
      // Newest file first, as a shell glob gives them: the same.
      {readEnigmaLog, {"enigma/enigma-bbs.log", "enigma/enigma-bbs.log.0"},
       {{0, false, 1}, {3, false, 1}, {20, false, 1}},
       {1, 1, 0, 1, 0, 0, 0}, "2025-03-04", "2025-03-05", 2},
      // 19:15 telnet, 22:14 ssh (a new user), 00:01 on the next day's file joined to the SSH connect
      // of 23:58, 00:20 in the layout without a process id; one line of no known shape.
      {readMagickaLog, {"magicka/20250304.log", "magicka/20250305.log"},
       {{0, false, 2}, {19, false, 1}, {22, false, 1}},
       {1, 2, 0, 0, 0, 0, 1}, "2025-03-04", "2025-03-05", 1},
      {readMagickaLog, {"magicka/20250305.log", "magicka/20250304.log"},
       {{0, false, 2}, {19, false, 1}, {22, false, 1}},
       {1, 2, 0, 0, 0, 0, 1}, "2025-03-04", "2025-03-05", 1},
      // The wordings before 2022-05-07: Telnet 19:15, SSH 21:40, WebSocket 23:05 (its debug-level login
      // no call); a connect that never logged in.
      {readEnigmaLog, {"enigma-2021/enigma-bbs.log"},
       {{19, false, 1}, {21, true, 1}, {23, false, 1}},
       {1, 1, 0, 1, 0, 0, 0}, "2021-06-01", "2021-06-01", 0},
      // The wordings of 2022-05-07 to 2022-08-18: Telnet 08:05, SSH 13:46 named in the text only.
      {readEnigmaLog, {"enigma-2022/enigma-bbs.log"},
       {{8, false, 1}, {13, true, 1}},
       {1, 1, 0, 0, 0, 0, 0}, "2022-05-20", "2022-05-20", 0},
      // Before 2018-06-03, records keyed by clientId, reused: 19:15 Telnet, 20:01 SSH, 21:31 WebSocket on
      // the reused id 0, 23:10 without a connect record; a connect that never logged in.
      {readEnigmaLog, {"enigma-2018/enigma-bbs.log"},
       {{19, false, 1}, {20, false, 1}, {21, true, 1}, {23, false, 1}},
       {1, 1, 0, 1, 0, 0, 1}, "2018-03-10", "2018-03-10", 0},
      // From 2022-06-10 to 2022-08-18 the server before the port: 08:05 Telnet, 13:46 SSH, 22:11
      // WebSocket, none of the connects but the SSH one with serverName.
      {readEnigmaLog, {"enigma-2022-07/enigma-bbs.log"},
       {{8, false, 1}, {13, true, 1}, {22, false, 1}},
       {1, 1, 0, 1, 0, 0, 0}, "2022-07-01", "2022-07-01", 0},
      // Mystic before 1.10 A37: logs/sysop.<node>, "MM/DD/YY HH:MM User: NAME logged in".
      {readMysticLog, {"mystic-2013/sysop.1"},
       {{8, false, 1}, {19, false, 1}, {21, true, 1}, {23, true, 1}},
       {0, 0, 0, 0, 0, 0, 4}, "2012-12-31", "2013-03-05", 0},
      // bps numbers: 38400 and 115200 Telnet, 2400 and 14400 modem, KB local.
      {readWwivLog, {"wwiv-2016/161016.log"},
       {{9, false, 1}, {17, false, 1}, {20, true, 1}, {22, false, 1}, {23, true, 1}},
       {2, 0, 0, 0, 2, 1, 0}, "2016-10-16", "2016-10-16", 0},
      // clang-format on
  };
  for (const FixtureCase& c : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : c.files) files.emplace_back(fixturePath(name), fileBytes(fixturePath(name)));
    const Summary s = readTexts(c.read, files);
    const std::string what = c.files.front();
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
    BoardLogReader read;
    std::vector<std::string> files;
    int hour, minute;
    std::string date;
    std::string name;
    records::Connection connection;
    std::int64_t bps;
  } cases[] = {
      // clang-format off
      {readSynchronetLog, {"synchronet/030425.log"}, 19, 15, "2025-03-04", "Carol Tester",
       records::Connection::telnet, 0},
      {readSynchronetLog, {"synchronet/030425.log"}, 0, 5, "2025-03-04", "Eve Sample", records::Connection::rlogin, 0},
      {readSynchronetLog, {"synchronet/030425.log"}, 12, 40, "2025-03-04", "Frank Modem",
       records::Connection::modem, 2400},
      {readSynchronetLog, {"synchronet/030425.log"}, 13, 10, "2025-03-04", "Nora Newcomer",
       records::Connection::ssh, 0},
      {readSynchronetLog, {"synchronet/030425.log"}, 23, 59, "2025-03-04", "EXAMPLEHUB",
       records::Connection::telnet, 0},
      {readSynchronetLog, {"synchronet/030525.log"}, 23, 58, "2025-03-04", "Dave Example", records::Connection::ssh, 0},
      {readSynchronetLog, {"synchronet/030525.log"}, 14, 0, "2025-03-05", "Frank Modem",
       records::Connection::modem, 30000},
      {readSynchronetJsonLog, {"synchronet-json/logon.jsonl"}, 16, 0, "2025-03-05", "Bj\x94rn",
       records::Connection::rlogin, 0},
      {readSynchronetJsonLog, {"synchronet-json/logon.jsonl"}, 0, 30, "2025-03-04", "Early Bird",
       records::Connection::telnet, 0},
      {readSynchronetJsonLog, {"synchronet-json-2019/logon.jsonl"}, 13, 15, "2020-01-15", "Ann Modem",
       records::Connection::modem, 2400},
      {readSynchronetJsonLog, {"synchronet-json-2019/logon.jsonl"}, 16, 20, "2020-01-15", "Cy Quick",
       records::Connection::modem, 14400},
      {readMysticLog, {"mystic/node1.log"}, 23, 58, "2025-03-04", "Sysop", records::Connection::local, 0},
      {readMysticLog, {"mystic/node1.log"}, 8, 7, "2025-03-05", "Dave Example", records::Connection::telnet, 0},
      {readMysticLog, {"mystic/node1.log"}, 12, 34, "2025-03-05", "Grace Hopper", records::Connection::other, 0},
      {readSynchronetLolLog, {"synchronet-lol/030425.lol"}, 8, 10, "2025-03-04", "Alexandria Quintessential",
       records::Connection::telnet, 0},
      {readSynchronetLolLog, {"synchronet-lol/030425.lol"}, 12, 40, "2025-03-04", "Frank Modem",
       records::Connection::modem, 2400},
      {readMysticLog, {"mystic-2013/sysop.1"}, 21, 40, "2013-03-04", "Dave Example", records::Connection::other, 0},
      {readEnigmaLog, {"enigma-2018/enigma-bbs.log"}, 21, 31, "2018-03-10", "eve", records::Connection::web, 0},
      {readMysticLog, {"mystic-windows/node1.log"}, 22, 44, "2025-03-04", "Newbie logged in",
       records::Connection::telnet, 0},
      {readWwivLog, {"wwiv/250304.log"}, 19, 15, "2025-03-04", "Carol Tester", records::Connection::telnet, 0},
      {readWwivLog, {"wwiv/250304.log"}, 23, 58, "2025-03-04", "Sysop", records::Connection::local, 0},
      {readEnigmaLog, {"enigma/enigma-bbs.log", "enigma/enigma-bbs.log.0"}, 0, 0, "2025-03-05", "carol",
       records::Connection::telnet, 0},
      {readEnigmaLog, {"enigma/enigma-bbs.log.0", "enigma/enigma-bbs.log"}, 3, 15, "2025-03-05", "eve",
       records::Connection::web, 0},
      {readMagickaLog, {"magicka/20250304.log", "magicka/20250305.log"}, 0, 1, "2025-03-05", "dave",
       records::Connection::ssh, 0},
      {readMagickaLog, {"magicka/20250304.log", "magicka/20250305.log"}, 0, 20, "2025-03-05", "olduser",
       records::Connection::other, 0},
      {readEnigmaLog, {"enigma-2021/enigma-bbs.log"}, 21, 40, "2021-06-01", "dave", records::Connection::ssh, 0},
      {readEnigmaLog, {"enigma-2022/enigma-bbs.log"}, 13, 46, "2022-05-20", "Dave Example",
       records::Connection::ssh, 0},
      {readEnigmaLog, {"enigma-2022/enigma-bbs.log"}, 8, 5, "2022-05-20", "Carol", records::Connection::telnet, 0},
      {readWwivLog, {"wwiv-2016/161016.log"}, 17, 20, "2016-10-16", "Dave Example", records::Connection::telnet, 0},
      {readWwivLog, {"wwiv-2016/161016.log"}, 20, 45, "2016-10-16", "Ann Modem", records::Connection::modem, 2400},
      {readWwivLog, {"wwiv-2016/161016.log"}, 22, 10, "2016-10-16", "Bob Fast", records::Connection::modem, 14400},
      // clang-format on
  };
  for (const Expected& e : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : e.files) files.emplace_back(fixturePath(name), fileBytes(fixturePath(name)));
    const Summary s = readTexts(e.read, files);
    int found = 0;
    for (const Call& c : s.calls) {
      if (c.hour != e.hour || c.minute != e.minute) continue;
      ++found;
      EXPECT_EQ(isoDate(c.date), e.date) << e.name;
      EXPECT_EQ(c.name, e.name);
      EXPECT_EQ(c.connection, e.connection) << e.name;
      EXPECT_EQ(c.bps, e.bps) << e.name;
    }
    EXPECT_EQ(found, 1) << e.files.front() << " " << e.hour << ":" << e.minute;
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
  const std::string head = base::readHead(fd, 64 * 1024, path);
  std::vector<Call> calls;
  SessionJoin join;
  ReadStats stats;
  base::ByteSource input;
  input.fd = fd;
  input.head = head;
  readLog(readMysticLog, input, path, ReadOptions{}, &join, collector(calls), stats);
  ::close(fd);
  ::unlink(path);
  const Summary fromFile = summarise(std::move(calls), stats);
  const Summary fromMemory = readTexts(readMysticLog, {{"node1.log", log}});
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
  log +=
      "{\"sessionId\":\"lost\",\"username\":\"lost\",\"level\":30,\"msg\":\"User \\\"lost\\\" successfully "
      "logged in\",\"time\":\"2025-03-05T03:20:00.000Z\"}\n";
  std::vector<Call> calls;
  SessionJoin join;
  ReadStats stats;
  base::ByteSource input;
  input.bytes = log;
  readLog(readEnigmaLog, input, "enigma-bbs.log", ReadOptions{true}, &join, collector(calls), stats);
  EXPECT_LE(join.open.size(), join.maxOpen);
  EXPECT_LE(join.openOrder.size(), 2 * join.maxOpen + 16);
  EXPECT_TRUE(calls.empty());
  finishReading(join, collector(calls), stats);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].connection, records::Connection::other);
  EXPECT_EQ(stats.calls, 1);
}

}  // namespace
}  // namespace board_logs
