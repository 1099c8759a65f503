#include "board_logs/session_join.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_source.h"
#include "board_logs/enigma_log.h"
#include "board_logs/log_readers.h"
#include "board_logs/magicka_log.h"

namespace board_logs {
namespace {

struct Joined {
  std::string name;
  records::Connection connection;
};

CallSink collector(std::vector<Joined>& out) {
  return [&out](const records::CallRecord& record) { out.push_back({std::string(record.name), record.connection}); };
}

records::CallRecord login(const std::string& name) {
  records::CallRecord record;
  record.name = name;
  return record;
}

// The steps per login of `logins` logins that never see their connect line,
// under one key or each under its own.
double workPerLogin(int logins, bool oneKey) {
  SessionJoin join;
  std::vector<Joined> out;
  const CallSink sink = collector(out);
  for (int i = 0; i < logins; ++i) {
    std::string key = "s";
    if (!oneKey) key += std::to_string(i);
    joinLogin(join, key, 1000 + i, login("caller"), sink);
  }
  EXPECT_LE(join.heldCount, join.maxHeld);
  EXPECT_LE(join.heldOrder.size(), 2 * join.maxHeld + 16);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(logins) - join.maxHeld);
  finishJoin(join, sink);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(logins));
  return static_cast<double>(join.work) / logins;
}

// Held logins of one key cost what those of many keys cost: no search
// through the held logins of a key.
TEST(SessionJoin, WorkPerLineDoesNotGrowWithTheLoginsOfOneKey) {
  const double distinct = workPerLogin(50000, false);
  const double one = workPerLogin(50000, true);
  EXPECT_LT(one, 2 * distinct) << "one key " << one << ", distinct keys " << distinct;
  EXPECT_LT(one, 8.0);
}

// The same through the readers of the two logs that join: logins under one
// ENiGMA sessionId, or one Magicka [pid][address], without a connect line.
TEST(SessionJoin, OneKeyInALogCostsWhatDistinctKeysCost) {
  const int logins = 20000;
  const struct {
    const char* name;
    BoardLogReader read;
  } readers[] = {{"enigma", readEnigmaLog}, {"magicka", readMagickaLog}};
  for (const auto& [name, read] : readers) {
    std::uint64_t work[2] = {0, 0};
    for (const bool oneKey : {false, true}) {
      std::string log;
      for (int i = 0; i < logins; ++i) {
        std::string key = oneKey ? std::string("1") : std::to_string(i);
        if (read == readEnigmaLog) {
          log += "{\"sessionId\":\"s" + key +
                 "\",\"username\":\"u\",\"level\":30,\"msg\":\"User \\\"u\\\" successfully logged in\","
                 "\"time\":\"2025-03-05T03:20:00.000Z\"}\n";
        } else {
          log += "19:15:20 [" + key + "][192.0.2.10] u logged in, on node 1\n";
        }
      }
      SessionJoin join;
      ReadStats stats;
      base::ByteSource input;
      input.bytes = log;
      std::int64_t calls = 0;
      const CallSink count = [&calls](const records::CallRecord&) { ++calls; };
      readLog(read, input, "20250304.log", ReadOptions{true}, &join, count, stats);
      work[oneKey ? 1 : 0] = join.work;
      finishReading(join, count, stats);
      EXPECT_EQ(calls, logins) << name;
    }
    EXPECT_LT(work[1], 2 * work[0]) << name << ": one key " << work[1] << ", distinct keys " << work[0];
  }
}

TEST(SessionJoin, HeldLoginsMeetTheirConnectsInOrder) {
  SessionJoin join;
  join.window = 100;
  std::vector<Joined> out;
  const CallSink sink = collector(out);
  // Logins read before their connect lines (a later file holds those).
  joinLogin(join, "k", 1000, login("early"), sink);
  joinLogin(join, "k", 2000, login("first"), sink);
  joinLogin(join, "k", 2050, login("second"), sink);
  joinLogin(join, "other", 5000, login("far"), sink);
  EXPECT_TRUE(out.empty());
  // "early" is before this connect: no connect read later can be its own.
  noteConnect(join, "k", records::Connection::ssh, 1990, sink);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "early");
  EXPECT_EQ(out[0].connection, records::Connection::other);
  EXPECT_EQ(out[1].name, "first");
  EXPECT_EQ(out[1].connection, records::Connection::ssh);
  // Beyond the window: no join, the session is open for a login after it.
  noteConnect(join, "other", records::Connection::telnet, 4000, sink);
  EXPECT_EQ(out.size(), 2u);
  joinLogin(join, "other", 4010, login("near"), sink);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].name, "near");
  EXPECT_EQ(out[2].connection, records::Connection::telnet);
  // What is left goes on in the order it was held.
  finishJoin(join, sink);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[3].name, "second");
  EXPECT_EQ(out[4].name, "far");
  EXPECT_EQ(out[4].connection, records::Connection::other);
  EXPECT_EQ(join.heldCount, 0u);
}

TEST(SessionJoin, TheOldestHeldLoginGoesOnFirstBeyondTheBound) {
  SessionJoin join;
  join.maxHeld = 3;
  std::vector<Joined> out;
  const CallSink sink = collector(out);
  joinLogin(join, "a", 1, login("a1"), sink);
  joinLogin(join, "b", 2, login("b1"), sink);
  joinLogin(join, "a", 3, login("a2"), sink);
  noteConnect(join, "b", records::Connection::ssh, 2, sink);  // b1 joined: its order entry is left behind
  joinLogin(join, "c", 4, login("c1"), sink);
  joinLogin(join, "c", 5, login("c2"), sink);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "b1");
  EXPECT_EQ(out[1].name, "a1");
  EXPECT_EQ(out[1].connection, records::Connection::other);
  EXPECT_EQ(join.heldCount, 3u);
}

// Long names count against a bound of their own: a few logins with the
// longest names a line holds cannot fill memory.
TEST(SessionJoin, HeldNamesAreBoundedInBytes) {
  SessionJoin join;
  std::vector<Joined> out;
  const CallSink sink = collector(out);
  const std::string longName(60000, 'n');
  for (int i = 0; i < 100; ++i) joinLogin(join, std::to_string(i), i, login(longName), sink);
  EXPECT_LE(join.heldBytes, join.maxHeldBytes);
  EXPECT_EQ(join.heldCount, join.maxHeldBytes / longName.size());
  EXPECT_EQ(out.size(), 100u - join.heldCount);
  finishJoin(join, sink);
  EXPECT_EQ(out.size(), 100u);
  EXPECT_EQ(join.heldBytes, 0u);
  // Nor can long keys: such a session is never held or open.
  const std::string longKey(SessionJoin::kMaxKey + 1, 'k');
  noteConnect(join, longKey, records::Connection::ssh, 0, sink);
  joinLogin(join, longKey, 1, login("alone"), sink);
  EXPECT_TRUE(join.open.empty());
  EXPECT_EQ(join.heldCount, 0u);
  ASSERT_EQ(out.size(), 101u);
  EXPECT_EQ(out.back().connection, records::Connection::other);
}

}  // namespace
}  // namespace board_logs
