// hourgraph on the logs of today's board packages, through the built
// program: each fixture's counts in the JSON, recognition of every format and
// refusal of files that are no log, mixed formats in one run, hostile names,
// time zones, and the connection lines in both bulletin channels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "tests/format_fixtures.h"
#include "tests/process.h"

namespace {

using nlohmann::json;
using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::RunResult;
using testing_support::runWithInput;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kFormats = std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/";

// The logs of the board packages' fixtures, every file of each.
const std::vector<std::string> kBoardFixtures = {
    "synchronet/030425.log", "synchronet/030525.log", "synchronet-json/logon.jsonl",
    "mystic/node1.log",      "wwiv/250304.log",       "enigma/enigma-bbs.log.0",
    "enigma/enigma-bbs.log", "magicka/20250304.log",  "magicka/20250305.log"};

std::vector<std::string> fixturePaths(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(kFormats + name);
  return paths;
}

std::string commandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += " " + a;
  return line;
}

// The JSON of a run in `dir` with `args` (the UTC formats in UTC unless
// `environment` says otherwise).
json jsonOf(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> environment = {"TZ=UTC"}) {
  args.insert(args.begin(), "--json=tally.json");
  const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", environment});
  EXPECT_EQ(run.exitStatus, 0) << commandLine(args) << ": " << run.err;
  const std::string text = readFile(dir.file("tally.json"));
  return text.empty() ? json() : json::parse(text);
}

// A half-hour slot (index 2 * hour + second half) and its count.
struct Slot {
  int index;
  int count;
};

std::vector<int> halfHours(const std::vector<Slot>& slots) {
  std::vector<int> counts(48, 0);
  for (const Slot& slot : slots) counts[static_cast<std::size_t>(slot.index)] = slot.count;
  return counts;
}

// The connection counts in the JSON's order.
json connections(const std::array<int, 7>& c) {
  return json{{"telnet", c[0]}, {"ssh", c[1]},   {"rlogin", c[2]}, {"web", c[3]},
              {"modem", c[4]},  {"local", c[5]}, {"other", c[6]}};
}

struct FixtureCase {
  std::vector<std::string> args;  // fixtures and options
  std::vector<Slot> slots;
  std::array<int, 7> connections;
  std::array<int, 6> speeds;
  std::string from;
  std::string to;
  int skipped;
};

// Each fixture's hand-checked counts (see board_logs/log_readers_test.cc for what
// each call is), in UTC, with the format recognised from the file.
TEST(HourgraphFormats, EachFixtureGivesItsCountsInTheJson) {
  const std::vector<FixtureCase> cases = {
      // clang-format off
      {{"callers/CALLERS.LOG"}, {{28, 1}}, {0, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0}, "1989-01-02", "1989-01-02", 0},
      // The 12-hour file, its blocks in the order of their end, and the 24-hour one: a dial-up call at
      // 2400 bps counts in the speeds, one at 30000 only as modem; the period from the earliest header.
      {{"synchronet/030525.log", "synchronet/030425.log"},
       {{0, 1}, {1, 1}, {25, 1}, {26, 1}, {28, 1}, {38, 1}, {43, 1}, {47, 2}},
       {3, 3, 1, 0, 2, 0, 0}, {0, 0, 1, 0, 0, 0}, "2025-03-04", "2025-03-05", 1},
      // Registrations refused (19:15, 19:20), canceled (19:30) or left (21:00) are no calls: 19:40 the
      // completed one, 20:05 a logon.
      {{"synchronet-2026/010726.log"}, {{39, 1}, {40, 1}}, {1, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
       "2026-01-07", "2026-01-07", 0},
      {{"synchronet-json/logon.jsonl"}, {{1, 1}, {6, 1}, {15, 1}, {32, 1}, {47, 1}}, {2, 1, 1, 0, 0, 0, 1},
       {0, 0, 0, 0, 0, 0}, "2025-03-04", "2025-03-05", 2},
      {{"mystic/node1.log"}, {{16, 1}, {25, 1}, {38, 1}, {47, 1}}, {2, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0},
       "2025-03-04", "2025-03-05", 1},
      {{"wwiv/250304.log"}, {{0, 1}, {25, 1}, {38, 1}, {47, 1}}, {2, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0},
       "2025-03-04", "2025-03-05", 1},
      // The login at 00:00 has its connect line in the older file, given after or before it.
      {{"enigma/enigma-bbs.log", "enigma/enigma-bbs.log.0"}, {{0, 1}, {6, 1}, {40, 1}}, {1, 1, 0, 1, 0, 0, 0},
       {0, 0, 0, 0, 0, 0}, "2025-03-04", "2025-03-05", 2},
      {{"enigma/enigma-bbs.log.0", "enigma/enigma-bbs.log"}, {{0, 1}, {6, 1}, {40, 1}}, {1, 1, 0, 1, 0, 0, 0},
       {0, 0, 0, 0, 0, 0}, "2025-03-04", "2025-03-05", 2},
      // The day across midnight: the login of 00:01 in the next day's file joined to the connect of 23:58.
      {{"magicka/20250305.log", "magicka/20250304.log"}, {{0, 2}, {38, 1}, {44, 1}}, {1, 2, 0, 0, 0, 0, 1},
       {0, 0, 0, 0, 0, 0}, "2025-03-04", "2025-03-05", 1},
      // ENiGMA½ before 2022-05-07: "Client connected" with the connection in serverName only (Telnet
      // 19:15, SSH 21:40, WebSocket 23:05), "Successful login" with the name in username; a connect
      // without a login and a debug-level login are no calls.
      {{"enigma-2021/enigma-bbs.log"}, {{38, 1}, {43, 1}, {46, 1}}, {1, 1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
       "2021-06-01", "2021-06-01", 0},
      // ENiGMA½ from 2022-05-07 to 2022-08-18: "Client connected (8888/Telnet)" (08:05, the SSH one at
      // 13:46 without serverName, the text names it), "User NAME successfully logged in".
      {{"enigma-2022/enigma-bbs.log"}, {{16, 1}, {27, 1}}, {1, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
       "2022-05-20", "2022-05-20", 0},
      // WWIV before 2021-02-27: 38400 at 09:05 and 115200 at 17:20 are Telnet callers, 2400 at 20:45 a
      // modem call in the 2400 counter, 14400 at 22:10 a modem call in none, KB at 23:40 local.
      {{"wwiv-2016/161016.log"}, {{18, 1}, {34, 1}, {41, 1}, {44, 1}, {47, 1}}, {2, 0, 0, 0, 2, 1, 0},
       {0, 0, 1, 0, 0, 0}, "2016-10-16", "2016-10-16", 0},
      // logon.jsonl before 2024-06-09: the connection in user.connection, a dial-up call's bps there
      // (2400 and 9600 in the speeds, 14400 in none).
      {{"synchronet-json-2019/logon.jsonl"}, {{20, 1}, {23, 1}, {26, 1}, {29, 1}, {32, 1}, {36, 1}, {41, 1}},
       {1, 1, 1, 0, 3, 0, 1}, {0, 0, 1, 0, 1, 0}, "2020-01-15", "2020-01-15", 0},
      // The web interface's logons in logon.jsonl.
      {{"synchronet-json-web/logon.jsonl"}, {{18, 1}, {19, 1}, {24, 1}}, {1, 0, 0, 2, 0, 0, 0},
       {0, 0, 0, 0, 0, 0}, "2025-03-04", "2025-03-04", 0},
      // Mystic for Windows: a caller's sysop page whose reason ends in "logged in" is no call.
      {{"mystic-windows/node1.log"}, {{38, 1}, {42, 1}, {45, 1}}, {3, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
       "2025-03-04", "2025-03-04", 0},
      // ENiGMA½ before 2018-06-03 (clientId, reused) and of 2022-06-10 to 2022-08-18 (server first).
      {{"enigma-2018/enigma-bbs.log"}, {{38, 1}, {40, 1}, {43, 1}, {46, 1}}, {1, 1, 0, 1, 0, 0, 1},
       {0, 0, 0, 0, 0, 0}, "2018-03-10", "2018-03-10", 0},
      {{"enigma-2022-07/enigma-bbs.log"}, {{16, 1}, {27, 1}, {44, 1}}, {1, 1, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
       "2022-07-01", "2022-07-01", 0},
      // Mystic before 1.10 A37 (2013-08).
      {{"mystic-2013/sysop.1"}, {{16, 1}, {38, 1}, {43, 1}, {47, 1}}, {0, 0, 0, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0},
       "2012-12-31", "2013-03-05", 0},
      // A WWIV day whose first 100 lines are 25 bots' failed logons: 06:15 Telnet, 08:40 SSH.
      {{"wwiv-bots/250306.log"}, {{12, 1}, {17, 1}}, {1, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, "2025-03-06",
       "2025-03-06", 0},
      // A callers log whose first 22 callers are named like a Mystic line start: 22 calls at 19:15 (2400
      // baud), then 08:05 (1200), 12:40 (9600), 23:10 (300).
      {{"callers-evil/CALLERS.LOG"}, {{16, 1}, {25, 1}, {38, 22}, {46, 1}}, {0, 0, 0, 0, 25, 0, 0},
       {1, 1, 22, 0, 1, 0}, "2025-03-01", "2025-03-23", 0},
      // Synchronet's logoff lists, named (never recognised): each line a logon, dated by the file name;
      // 12:40 a dial-up call at 2400 bps, 08:10 on a three-digit node; a line of no known shape.
      {{"--format=synchronet-lol", "synchronet-lol/030425.lol"},
       {{0, 1}, {16, 1}, {25, 1}, {32, 1}, {38, 1}, {47, 1}}, {2, 1, 1, 0, 1, 0, 1}, {0, 0, 1, 0, 0, 0},
       "2025-03-04", "2025-03-04", 1},
      // Named instead of recognised: the same.
      {{"--format=wwiv", "wwiv/250304.log", "--format=magicka", "magicka/20250304.log", "magicka/20250305.log"},
       {{0, 3}, {25, 1}, {38, 2}, {44, 1}, {47, 1}}, {3, 3, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0}, "2025-03-04",
       "2025-03-05", 2},
      // clang-format on
  };
  // Every row of the table has a case here: a fixture of it, recognised or
  // named.
  std::set<std::string_view> covered;
  for (const FixtureCase& c : cases) {
    std::optional<app::LogFormat> named;
    for (const std::string& a : c.args) {
      if (a.starts_with("--format=")) named = app::formatOfName(a.substr(9));
      if (a.starts_with("--")) continue;
      const std::optional<app::LogFormat> format = named ? named : app::detectFormat(readFile(kFormats + a));
      if (format) covered.insert(app::formatName(*format));
    }
  }
  for (const app::LogFormatRow& row : app::kLogFormats) EXPECT_TRUE(covered.contains(row.name)) << row.name;
  for (const FixtureCase& c : cases) {
    TempDir dir;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.starts_with("--") ? a : kFormats + a);
    const json j = jsonOf(dir, args);
    const std::string what = commandLine(c.args);
    int calls = 0;
    for (const Slot& slot : c.slots) calls += slot.count;
    EXPECT_EQ(j["calls"], calls) << what;
    EXPECT_EQ(j["halfHours"].get<std::vector<int>>(), halfHours(c.slots)) << what;
    EXPECT_EQ(j["connections"], connections(c.connections)) << what;
    // clang-format off
    EXPECT_EQ(j["speeds"], (json{{"300", c.speeds[0]}, {"1200", c.speeds[1]}, {"2400", c.speeds[2]},
                                 {"4800", c.speeds[3]}, {"9600", c.speeds[4]}, {"19200", c.speeds[5]}}))
        << what;
    // clang-format on
    EXPECT_EQ(j["from"], c.from) << what;
    EXPECT_EQ(j["to"], c.to) << what;
    EXPECT_EQ(j["skipped"], c.skipped) << what;
    EXPECT_EQ(j["excluded"], 0) << what;
  }
}

// Every fixture is recognised as its format (the --verbose line says which),
// also when its name is another format's; every file that is no log fails
// alone or among logs, with its one line, before anything is written.
TEST(HourgraphFormats, RecognisesEveryFormatAndRefusesWhatIsNoLog) {
  // Every format of the table has its fixtures: recognised, or named when it
  // is never recognised.
  std::vector<std::pair<std::string, std::string>> logs;
  std::vector<std::pair<std::string, std::string>> named;
  for (const app::LogFormatRow& row : app::kLogFormats) {
    const auto fixtures = testing_support::kFormatFixtures.find(row.name);
    ASSERT_FALSE(fixtures == testing_support::kFormatFixtures.end()) << row.name << " has no fixtures";
    for (const std::string& file : fixtures->second) (row.namedOnly ? named : logs).emplace_back(file, row.name);
  }
  for (const auto& [name, format] : named) {
    TempDir dir;
    const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph,
                                                  {"--verbose", "--json=t.json", "--format=" + format, kFormats + name},
                                                  dir.path,
                                                  "",
                                                  {"TZ=UTC"}});
    EXPECT_EQ(run.exitStatus, 0) << name << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("hourgraph: 1 log (" + format + " 1), ")) << name << ": " << run.err;
  }
  for (const auto& [name, format] : logs) {
    ASSERT_TRUE(app::formatOfName(format)) << format;
    for (const std::string& as : {std::string("log"), std::string("030425.log")}) {
      TempDir dir;
      writeFile(dir.file(as), readFile(kFormats + name));
      const RunResult run = runWithInput(
          RunRequest{testing_support::kHourgraph, {"--verbose", "--json=t.json", as}, dir.path, "", {"TZ=UTC"}});
      EXPECT_EQ(run.exitStatus, 0) << name << ": " << run.err;
      EXPECT_TRUE(run.err.starts_with("hourgraph: 1 log (" + format + " 1), ")) << name << ": " << run.err;
    }
  }
  // An empty file is a log without calls.
  {
    TempDir dir;
    writeFile(dir.file("empty.log"), "\r\n\n");
    const std::vector<std::string> args = {"--verbose", "--json=t.json", kFormats + "wwiv/250304.log", "empty.log"};
    const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // clang-format off
    EXPECT_EQ(run.err,
              "hourgraph: 2 logs (wwiv 1, empty 1), 4 calls counted, 0 left out, 1 line skipped\n"
              "hourgraph: read " + kFormats + "wwiv/250304.log as wwiv (connection words since 2021-02-27)\n"
              "hourgraph: read empty.log as an empty log\n");
    // clang-format on
  }
  const std::vector<std::string> notLogs = {"not-logs/binary.dat", "not-logs/data.json", "not-logs/notes.txt"};
  for (const std::string& name : notLogs) {
    const std::string path = kFormats + name;
    const std::vector<std::vector<std::string>> lines = {
        {path},
        {"--format=mystic", kFormats + "mystic/node1.log", "--format=auto", path},
        {kFormats + "synchronet/030425.log", path, kFormats + "wwiv/250304.log"},
        {"-"},
    };
    for (const std::vector<std::string>& line : lines) {
      TempDir dir;
      writeFile(dir.file("g.bbs"), "old\r\n");
      std::vector<std::string> args = {"--text=g.bbs", "--ansi=g.clr", "--json=g.json", "--svg=g.svg"};
      args.insert(args.end(), line.begin(), line.end());
      const std::vector<std::string> before = listDirectory(dir.path);
      const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, readFile(path), {}});
      const std::string shown = line.front() == "-" ? "standard input" : path;
      EXPECT_EQ(run.exitStatus, 1) << commandLine(line);
      EXPECT_EQ(run.err, "hourgraph: " + shown + ": not a log hourgraph can read\n") << commandLine(line);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(listDirectory(dir.path), before) << commandLine(line);
      EXPECT_EQ(readFile(dir.file("g.bbs")), "old\r\n");
      // To standard output: nothing either.
      const RunResult toStdout =
          runWithInput(RunRequest{testing_support::kHourgraph, line, dir.path, readFile(path), {}});
      EXPECT_EQ(toStdout.exitStatus, 1);
      EXPECT_EQ(toStdout.out, "");
    }
  }
}

// Recognition reads on past the first 64 KiB while no line decides (up to
// 256 KiB), and ends lines at CR as the callers log's reading does.
TEST(HourgraphFormats, RecognitionReadsOnUntilALineDecides) {
  const std::string sample = readFile(std::string(HOURBAR_SOURCE_DIR) + "/examples/CALLERS.LOG");
  std::string crOnly;
  for (const char c : sample)
    if (c != '\n') crOnly += c;
  std::string activity;
  while (activity.size() < 100 * 1024) activity += "   Read 31 messages, left 1\r\n";
  std::string bots;
  while (bots.size() < 100 * 1024) bots += "\r\n### ILLEGAL LOGON for Admin #0\r\n\r\n\n";
  std::string noise;
  while (noise.size() < 256 * 1024 + 10) noise += "   Read 31 messages, left 1\r\n";
  const std::string record = readFile(kFormats + "callers/CALLERS.LOG");
  const std::string logon = "\r\n4711: Carol Tester #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n";
  TempDir dir;
  const json whole = jsonOf(dir, {std::string(HOURBAR_SOURCE_DIR) + "/examples/CALLERS.LOG"});
  const struct {
    std::string bytes;
    std::string format;  // empty: no log
    int calls;
  } cases[] = {
      {crOnly, "callers", whole["calls"].get<int>()},
      {activity + record, "callers", 1},
      {bots + logon, "wwiv", 1},
      {bots, "wwiv", 0},
      {noise + record, "", 0},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("log"), c.bytes);
    const RunResult run = runWithInput(
        RunRequest{testing_support::kHourgraph, {"--verbose", "--json=t.json", "log"}, dir.path, "", {"TZ=UTC"}});
    if (c.format.empty()) {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.err, "hourgraph: log: not a log hourgraph can read\n");
      continue;
    }
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("hourgraph: 1 log (" + c.format + " 1), "), std::string::npos) << run.err;
    EXPECT_EQ(json::parse(readFile(dir.file("t.json")))["calls"], c.calls) << c.format;
  }
}

// All formats in one run, in any order, make one tally: the sums of the
// fixtures' counts, the period from the earliest to the latest date.
TEST(HourgraphFormats, MixedFormatsInOneRunMakeOneTally) {
  std::vector<std::string> names = kBoardFixtures;
  names.push_back("callers/CALLERS.LOG");
  TempDir dir;
  const json forward = jsonOf(dir, fixturePaths(names));
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  const json backward = jsonOf(dir, fixturePaths(reversed));
  EXPECT_EQ(forward, backward);
  // 9 + 5 + 4 + 4 + 3 + 4 board calls and the callers log's one.
  EXPECT_EQ(forward["calls"], 30);
  EXPECT_EQ(forward["connections"], connections({11, 8, 2, 1, 3, 2, 3}));
  EXPECT_EQ(forward["speeds"]["2400"], 2);  // the dial-up call and the callers log's
  EXPECT_EQ(forward["from"], "1989-01-02");
  EXPECT_EQ(forward["to"], "2025-03-05");
  EXPECT_EQ(forward["skipped"], 1 + 2 + 1 + 1 + 2 + 1);
  // --days counts back from the newest date of all the logs.
  const json days = jsonOf(dir, [&] {
    std::vector<std::string> args = fixturePaths(names);
    args.push_back("--days=1");
    return args;
  }());
  EXPECT_EQ(days["from"], "2025-03-05");
  EXPECT_EQ(days["to"], "2025-03-05");
  EXPECT_EQ(days["calls"].get<int>() + days["excluded"].get<int>(), 30);
}

// --exclude compares with the name as each log writes it: Synchronet's
// alias, Mystic's handle, WWIV's properized name, ENiGMA½'s and Magicka's
// user name; a code page 437 name also as its UTF-8 glyphs.
TEST(HourgraphFormats, ExcludeTakesTheNameAsEachLogWritesIt) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      // Synchronet twice (one a day), logon.jsonl, WWIV.
      {{"--exclude=carol tester"}, 4},
      // Mystic, ENiGMA½, Magicka.
      {{"--exclude=CAROL"}, 3},
      // Synchronet twice (two logons in one block are one call), logon.jsonl, Mystic's new account, WWIV.
      {{"--exclude=Dave Example"}, 5},
      {{"--exclude=Björn"}, 1},
      {{"--exclude=Bj\x94rn"}, 1},  // the byte itself
      {{"--exclude=carol tester", "--exclude=carol", "--exclude=sysop"}, 9},
  };
  for (const auto& [options, excluded] : cases) {
    TempDir dir;
    std::vector<std::string> args = fixturePaths(kBoardFixtures);
    args.insert(args.end(), options.begin(), options.end());
    const json j = jsonOf(dir, args);
    EXPECT_EQ(j["excluded"], excluded) << commandLine(options);
    EXPECT_EQ(j["calls"], 29 - excluded) << commandLine(options);
  }
}

// A log of one format whose two calls (19:15 and 19:45 on 2025-03-04 local
// or UTC) are by `name` (raw bytes; `jsonName` inside JSON strings), in a
// file named `file` (some formats date their calls by the file's name).
struct HostileLog {
  std::string_view format;  // the name of its row of the format table
  std::string file;
  std::string (*bytes)(const std::string& name, const std::string& jsonName);
};

// Every format's hostile log, one for each row of the format table.
const std::vector<HostileLog>& hostileLogs() {
  static const std::vector<HostileLog> logs = {
      {"callers", "CALLERS.LOG",
       [](const std::string& name, const std::string&) {
         return name + " called at 19:15 on 03-04-25 at 2400 baud\r\n" + name +
                " called at 19:45 on 03-04-25 at 2400 baud\r\n";
       }},
      {"synchronet", "20250304.log",
       [](const std::string& name, const std::string&) {
         return "@  07:15p  Tue Mar 04 2025            Node   2\r\n@+ Telnet  " + name + " [192.0.2.1]\r\n++ (0012)  " +
                name +
                "  Logon 1 - 1\r\n\r\n@  19:45   Tue Mar 04 2025            Node   3\r\n@+ SSH  h [192.0.2.2]\r\n" +
                "N  New user: " + name + "\r\n++ (0013)  " + name + "  Logon 2 - 1\r\n\r\n";
       }},
      {"synchronet-json", "20250304.log",
       [](const std::string&, const std::string& jsonName) {
         return "{\"time\":1741115700,\"protocol\":\"" + jsonName + "\",\"user\":{\"alias\":\"" + jsonName +
                "\"}}\n{\"time\":1741117500,\"protocol\":\"SSH\",\"user\":{\"alias\":\"" + jsonName + "\"}}\n";
       }},
      // The alias in its 25 columns, cut there; the connection word the name again.
      {"synchronet-lol", "030425.lol",
       [](const std::string& name, const std::string&) {
         std::string alias = name.substr(0, 25);
         alias.resize(25, ' ');
         return alias + " 2  " + name + " 19:15 19:42  27 12  1  0  0  0  3\r\n" + alias +
                " 3  SSH      19:45 19:50   5  0  0  0  0  0  0\r\n";
       }},
      {"mystic", "20250304.log",
       [](const std::string& name, const std::string&) {
         return "----------------------------------------\nMar 04 2025 19:15 Connect from " + name + " (" + name +
                ")\nMar 04 2025 19:15 " + name + " logged in\nMar 04 2025 19:45 Created Account: " + name + "\n";
       }},
      {"wwiv", "20250304.log",
       [](const std::string& name, const std::string&) {
         return "\r\n4711: " + name + " #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n\r\n4712: " + name +
                " #12 19:45:07 03/04/2025   " + name + " - 1 (2)\r\n";
       }},
      {"enigma", "20250304.log",
       [](const std::string&, const std::string& jsonName) {
         return "{\"level\":30,\"sessionId\":\"" + jsonName + "\",\"serverName\":\"" + jsonName +
                "\",\"msg\":\"Client connected on node 1\",\"time\":\"2025-03-04T19:15:00.000Z\"}\n"
                "{\"level\":30,\"sessionId\":\"" +
                jsonName + "\",\"username\":\"" + jsonName + "\",\"msg\":\"User \\\"" + jsonName +
                "\\\" successfully logged in\",\"time\":\"2025-03-04T19:15:20.456Z\"}\n"
                "{\"level\":30,\"msg\":\"User \\\"" +
                jsonName + "\\\" successfully logged in\",\"time\":\"2025-03-04T19:45:20.456Z\"}\n";
       }},
      // (A ']' in the address would end it: such a line is no Magicka line.)
      {"magicka", "20250304.log",
       [](const std::string& name, const std::string&) {
         return "19:15:07 [1][192.0.2.1] Incoming " + name + " connection on node 1\n19:15:20 [1][192.0.2.1] " + name +
                " logged in, on node 1\n19:45:20 [2][192.0.2.9] " + name + " logged in, on node 2\n";
       }},
  };
  return logs;
}

// True when `bytes` hold no control byte but those in `allowed`, and no C1
// control (raw 0x80-0x9F in a byte text, U+0080-U+009F in UTF-8).
bool noControls(const std::string& bytes, const std::string& allowed, bool utf8) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c < 32 || c == 127) && allowed.find(static_cast<char>(c)) == std::string::npos) return false;
    if (utf8 && c == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) return false;
    if (!utf8 && c >= 0x80 && c <= 0x9F) return false;
  }
  return true;
}

std::string withoutColours(std::string text) {
  for (const std::string prefix : {"\x1B[37;44;1m", "\x1B[33;44;1m", "\x1B[37;44;0m"})
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  return text;
}

// Escape sequences, bells, backspaces, DEL and the 8-bit CSI (0x9B) in names
// and other fields of every format reach neither a bulletin, nor the SVG
// files, nor the web page, nor the JSON, nor standard output or standard
// error; the calls still count,
// and --exclude takes the name as the log writes it.
TEST(HourgraphFormats, HostileNamesInEveryFormatReachNoOutput) {
  const std::string raw =
      "Evil\x1B[2J\x1B]0;owned\x07\x08\x7F\x9B"
      "31m\x1B[6n";
  const std::string json = "Evil\\u001b[2J\\u001b]0;owned\\u0007\\b\\u007f\\u009b31m\\u001b[6n";
  // Every row of the format table has its log, once.
  for (const app::LogFormatRow& row : app::kLogFormats)
    EXPECT_EQ(std::count_if(hostileLogs().begin(), hostileLogs().end(),
                            [&](const HostileLog& log) { return log.format == row.name; }),
              1)
        << row.name;
  for (const HostileLog& log : hostileLogs()) {
    const std::string format(log.format);
    const auto row = app::formatOfName(format);
    ASSERT_TRUE(row) << format;
    // A format never recognised is named.
    std::vector<std::string> read = {log.file};
    if (app::formatRow(*row).namedOnly) read.insert(read.begin(), "--format=" + format);
    TempDir dir;
    writeFile(dir.file(log.file), log.bytes(raw, json));
    std::vector<std::string> args = {"--verbose",     "--text=g.bbs",  "--ansi=g.clr",    "--svg=g.svg",
                                     "--json=g.json", "--html=g.html", "--svg-week=w.svg"};
    args.insert(args.end(), read.begin(), read.end());
    const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {"TZ=UTC"}});
    ASSERT_EQ(run.exitStatus, 0) << format << ": " << run.err;
    EXPECT_TRUE(noControls(run.err, "\n", true)) << format << ": " << run.err;
    EXPECT_TRUE(noControls(readFile(dir.file("g.bbs")), "\r\n", false)) << format;
    EXPECT_TRUE(noControls(withoutColours(readFile(dir.file("g.clr"))), "\r\n", false)) << format;
    EXPECT_TRUE(noControls(readFile(dir.file("g.svg")), "\n", true)) << format;
    EXPECT_TRUE(noControls(readFile(dir.file("w.svg")), "\n", true)) << format;
    EXPECT_TRUE(noControls(readFile(dir.file("g.html")), "\n", true)) << format;
    EXPECT_EQ(readFile(dir.file("g.html")).find("Evil"), std::string::npos) << format;  // no caller's name
    const std::string jsonText = readFile(dir.file("g.json"));
    EXPECT_TRUE(noControls(jsonText, "\n", true)) << format;
    const nlohmann::json j = nlohmann::json::parse(jsonText);  // valid UTF-8 too
    EXPECT_EQ(j["calls"], 2) << format;
    EXPECT_TRUE(run.err.starts_with("hourgraph: 1 log (" + format + " 1), ")) << format << ": " << run.err;
    const RunResult toStdout = runWithInput(RunRequest{testing_support::kHourgraph, read, dir.path, "", {"TZ=UTC"}});
    EXPECT_EQ(toStdout.exitStatus, 0);
    EXPECT_TRUE(noControls(toStdout.out, "\n", true)) << format;
    read.insert(read.begin(), "--no-colour");
    const RunResult onTerminal =
        testing_support::runOnTerminal(RunRequest{testing_support::kHourgraph, read, dir.path, "", {"TZ=UTC"}});
    EXPECT_EQ(onTerminal.exitStatus, 0);
    EXPECT_TRUE(noControls(onTerminal.out, "\r\n", true)) << format;
  }
}

// Each call's local hour by TZ, in the formats whose stamps are UTC,
// including both days the clocks change in New York, and in UTC with --utc.
TEST(HourgraphFormats, UtcStampsCountByTheLocalClockOfTz) {
  // 2025-03-09 06:45Z (01:45 EST) and 07:15Z (03:15 EDT: 02:15 does not exist);
  // 2025-11-02 05:30Z (01:30 EDT) and 06:30Z (01:30 EST: the hour comes twice);
  // 2025-03-05 03:15Z (22:15 on the 4th in New York).
  const std::vector<std::string> stamps = {"2025-03-09T06:45:00.000Z", "2025-03-09T07:15:00.000Z",
                                           "2025-11-02T05:30:00.000Z", "2025-11-02T06:30:00.000Z",
                                           "2025-03-05T03:15:00.000Z"};
  const std::vector<long long> seconds = {1741502700, 1741504500, 1762061400, 1762065000, 1741144500};
  std::string enigma;
  std::string synchronet;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    enigma += "{\"level\":30,\"sessionId\":\"s" + std::to_string(i) +
              "\",\"serverName\":\"Telnet\",\"msg\":\"Client connected on node 1 (Telnet/23)\",\"time\":\"" +
              stamps[i] + "\"}\n{\"level\":30,\"sessionId\":\"s" + std::to_string(i) +
              "\",\"username\":\"u\",\"msg\":\"User \\\"u\\\" successfully logged in\",\"time\":\"" + stamps[i] +
              "\"}\n";
    synchronet += "{\"time\":" + std::to_string(seconds[i]) + ",\"protocol\":\"Telnet\",\"user\":{\"alias\":\"u\"}}\n";
  }
  struct Case {
    std::vector<std::string> options;
    std::string tz;
    std::vector<Slot> slots;
    std::string from;
    std::string to;
  };
  const std::vector<Case> cases = {
      {{}, "TZ=America/New_York", {{3, 3}, {6, 1}, {44, 1}}, "2025-03-04", "2025-11-02"},
      {{}, "TZ=EST5EDT,M3.2.0,M11.1.0", {{3, 3}, {6, 1}, {44, 1}}, "2025-03-04", "2025-11-02"},
      {{"--utc"}, "TZ=America/New_York", {{6, 1}, {11, 1}, {13, 2}, {14, 1}}, "2025-03-05", "2025-11-02"},
      {{}, "TZ=UTC", {{6, 1}, {11, 1}, {13, 2}, {14, 1}}, "2025-03-05", "2025-11-02"},
      // Half an hour off UTC: 08:45, 11:00, 12:00, 12:15, 12:45.
      {{}, "TZ=Asia/Kolkata", {{17, 1}, {22, 1}, {24, 2}, {25, 1}}, "2025-03-05", "2025-11-02"},
  };
  for (const auto& [file, bytes] : {std::pair{"enigma-bbs.log", enigma}, std::pair{"logon.jsonl", synchronet}}) {
    for (const Case& c : cases) {
      TempDir dir;
      writeFile(dir.file(file), bytes);
      std::vector<std::string> args = c.options;
      args.push_back(file);
      const json j = jsonOf(dir, args, {c.tz});
      const std::string what = std::string(file) + " " + c.tz + commandLine(c.options);
      EXPECT_EQ(j["halfHours"].get<std::vector<int>>(), halfHours(c.slots)) << what;
      EXPECT_EQ(j["from"], c.from) << what;
      EXPECT_EQ(j["to"], c.to) << what;
    }
  }
  // Logs in local time are taken as written, whatever TZ says.
  TempDir dir;
  const json wwiv = jsonOf(dir, {kFormats + "wwiv/250304.log"}, {"TZ=Asia/Kolkata"});
  EXPECT_EQ(wwiv["halfHours"].get<std::vector<int>>(), halfHours({{0, 1}, {25, 1}, {38, 1}, {47, 1}}));
}

// The connection lines and the heading that counts every call, pinned in
// both channels by golden files (hand-checked), and the same text on
// standard output and in the SVG.
TEST(HourgraphFormats, ConnectionLinesMatchTheGoldenBulletins) {
  const std::string golden = std::string(HOURBAR_SOURCE_DIR) + "/tests/golden/board_logs/";
  TempDir dir;
  std::vector<std::string> args = {"--text=BULLET1.BBS", "--ansi=BULLET1.CLR", "--svg=g.svg", "--board=Waypoint BBS"};
  for (const std::string& path : fixturePaths(kBoardFixtures)) args.push_back(path);
  const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {"TZ=UTC"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(readFile(dir.file("BULLET1.BBS")) == readFile(golden + "BULLET1.BBS"));
  EXPECT_TRUE(readFile(dir.file("BULLET1.CLR")) == readFile(golden + "BULLET1.CLR"));
  const std::string first = "      Connections/# of calls Telnet -    11    SSH -     8  RLogin -     2     ";
  const std::string second = "                 Web -     1  Modem -     2  Local -     2   Other -     3     ";
  const std::string plain = readFile(dir.file("BULLET1.BBS"));
  EXPECT_NE(plain.find("For Period from 03-04-25 to 03-05-25 - Representing 29 Calls\r\n"), std::string::npos);
  EXPECT_TRUE(plain.ends_with(first + "\r\n" + second + "\r\n"));
  EXPECT_EQ(plain.find("Baud Rates"), std::string::npos);

  std::vector<std::string> toStdout = {"--board=Waypoint BBS"};
  for (const std::string& path : fixturePaths(kBoardFixtures)) toStdout.push_back(path);
  const RunResult text = runWithInput(RunRequest{testing_support::kHourgraph, toStdout, dir.path, "", {"TZ=UTC"}});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_NE(text.out.find("Representing 29 Calls\n"), std::string::npos);
  EXPECT_TRUE(text.out.ends_with(first + "\n" + second + "\n"));
  const std::string svg = readFile(dir.file("g.svg"));
  EXPECT_NE(svg.find("Representing 29 Calls"), std::string::npos);
  EXPECT_NE(svg.find("Connections/# of calls Telnet -    11"), std::string::npos);
  EXPECT_NE(svg.find("Other -     3"), std::string::npos);
  EXPECT_EQ(svg.find("Baud Rates"), std::string::npos);
}

}  // namespace
