#include "board_logs/session_join.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// One step of a log read by a join: a connect, a login or the end of a
// session.
struct JoinStep {
  enum Kind { connect, login, end } kind;
  std::string key;
  std::int64_t time;
  std::string name;
};

void runSteps(SessionJoin& join, const std::vector<JoinStep>& steps, const CallSink& sink) {
  for (const JoinStep& step : steps) {
    switch (step.kind) {
      case JoinStep::connect: noteConnect(join, step.key, records::Connection::ssh, step.time, sink); break;
      case JoinStep::login: joinLogin(join, step.key, step.time, login(step.name), sink); break;
      case JoinStep::end: forgetSession(join, step.key); break;
    }
  }
}

// A log read from no open session after logs that left none, its join then
// adopted, gives what one join reading them all gives, to the end of the
// logs after it; and dropping stale order entries first changes nothing.
TEST(SessionJoin, ALogReadApartIsAdoptedAsIfReadInOrder) {
  const std::vector<JoinStep> first = {
      {JoinStep::connect, "a", 10, ""}, {JoinStep::login, "a", 20, "ann"}, {JoinStep::end, "a", 30, ""}};
  const std::vector<JoinStep> second = {{JoinStep::login, "b", 100, "bob"},
                                        {JoinStep::connect, "c", 110, ""},
                                        {JoinStep::login, "d", 120, "dee"},
                                        {JoinStep::connect, "d", 115, ""},
                                        {JoinStep::login, "e", 130, "eve"}};
  const std::vector<JoinStep> third = {
      {JoinStep::login, "c", 140, "cal"}, {JoinStep::connect, "b", 90, ""}, {JoinStep::connect, "e", 125, ""}};
  for (const bool dropFirst : {false, true}) {
    std::vector<Joined> inOrder;
    SessionJoin one;
    runSteps(one, first, collector(inOrder));
    runSteps(one, second, collector(inOrder));
    runSteps(one, third, collector(inOrder));
    finishJoin(one, collector(inOrder));

    std::vector<Joined> apart;
    SessionJoin join;
    runSteps(join, first, collector(apart));
    ASSERT_TRUE(holdsNoSession(join));
    std::vector<Joined> later;
    SessionJoin alone;
    runSteps(alone, second, collector(later));
    if (dropFirst) dropStaleOrder(alone);
    apart.insert(apart.end(), later.begin(), later.end());
    adoptSessions(join, alone);
    EXPECT_TRUE(holdsNoSession(alone));
    runSteps(join, third, collector(apart));
    finishJoin(join, collector(apart));

    ASSERT_EQ(apart.size(), inOrder.size()) << dropFirst;
    for (std::size_t i = 0; i < apart.size(); ++i) {
      EXPECT_EQ(apart[i].name, inOrder[i].name) << i;
      EXPECT_EQ(apart[i].connection, inOrder[i].connection) << i;
    }
  }
}

// Whether a join holds anything a later log's reading depends on: an open
// session or a held login does, a session ended or a login joined does not.
TEST(SessionJoin, HoldsNoSessionOnlyWhenNothingIsOpenOrHeld) {
  const struct {
    std::vector<JoinStep> steps;
    bool none;
  } cases[] = {
      {{}, true},
      {{{JoinStep::connect, "a", 10, ""}}, false},
      {{{JoinStep::login, "a", 10, "ann"}}, false},
      {{{JoinStep::connect, "a", 10, ""}, {JoinStep::end, "a", 11, ""}}, true},
      {{{JoinStep::login, "a", 10, "ann"}, {JoinStep::connect, "a", 5, ""}}, true},
  };
  for (const auto& c : cases) {
    SessionJoin join;
    std::vector<Joined> out;
    runSteps(join, c.steps, collector(out));
    EXPECT_EQ(holdsNoSession(join), c.none) << c.steps.size();
  }
}

// Dropping the stale order entries keeps those of what is still held.
TEST(SessionJoin, DropStaleOrderKeepsWhatIsHeld) {
  SessionJoin join;
  std::vector<Joined> out;
  const CallSink sink = collector(out);
  runSteps(join,
           {{JoinStep::connect, "a", 10, ""},
            {JoinStep::end, "a", 11, ""},
            {JoinStep::connect, "b", 12, ""},
            {JoinStep::login, "c", 20, "cal"},
            {JoinStep::login, "d", 21, "dee"},
            {JoinStep::connect, "c", 15, ""}},
           sink);
  dropStaleOrder(join);
  EXPECT_EQ(join.openOrder.size(), join.open.size());
  EXPECT_EQ(join.heldOrder.size(), join.heldCount);
  finishJoin(join, sink);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "dee");
}

}  // namespace
}  // namespace board_logs
