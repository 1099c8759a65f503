// hourgraph's JSON read back by a JSON parser, its filters counted there,
// its SVG read by an XML parser, and its graph on standard output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "records/call_date.h"
#include "tests/process.h"

namespace {

using nlohmann::json;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::TempDir;
using testing_support::writeFile;

// Seven calls: the sysop twice (written differently), a year that reads
// 2023 (two digits below 80), one in 1980 and one whose date is no date.
const std::string kLog =
    "SYSOP called at 00:10 on 01-01-89 at 2400 baud\r\n"
    "ann smith called at 08:40 on 01-02-89 at 1200 baud\r\n"
    "   Sysop  called at 09:05 on 01-03-89 at 9600 baud\r\n"
    "BOB called at 23:59 on 12-31-23 at 300 baud\r\n"
    "CAROL called at 12:00 on 01-05-89 at 2400 baud\r\n"
    "DAVE called at 13:30 on 13-45-89 at 2400 baud\r\n"
    "ERIN called at 14:00 on 01-04-80 at 19200 baud\r\n";

json jsonOf(const std::vector<std::string>& options, const std::string& log = kLog) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), log);
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.directory = dir.path;
  request.args = {"--json=tally.json"};
  request.args.insert(request.args.end(), options.begin(), options.end());
  const auto run = testing_support::runWithInput(request);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return json::parse(readFile(dir.file("tally.json")));
}

TEST(HourgraphJson, HasTheDocumentedShape) {
  const json j = jsonOf({});
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.size(), 13u);
  EXPECT_EQ(j["calls"], 7);
  EXPECT_EQ(j["from"], "1989-01-01");
  EXPECT_EQ(j["to"], "1980-01-04");  // the last line's date, as the bulletin's heading
  ASSERT_TRUE(j["halfHours"].is_array());
  std::vector<int> halfHours(48, 0);
  for (int slot : {0, 17, 18, 47, 24, 27, 28}) halfHours[static_cast<std::size_t>(slot)] = 1;
  EXPECT_EQ(j["halfHours"].get<std::vector<int>>(), halfHours);
  EXPECT_EQ(j["speeds"], json::parse(R"({"300": 1, "1200": 1, "2400": 3, "4800": 0, "9600": 1, "19200": 1})"));
  EXPECT_EQ(j["connections"],
            json::parse(R"({"telnet": 0, "ssh": 0, "rlogin": 0, "web": 0, "modem": 7, "local": 0, "other": 0})"));
  EXPECT_EQ(j["excluded"], 0);
  EXPECT_EQ(j["skipped"], 0);
  // Every half hour holds one call: all seven are the busiest; so are the
  // weekdays and half hours of the week that hold one.
  EXPECT_EQ(j["busiest"]["halfHour"], json::parse(R"({"calls": 1, "halfHours": [0, 17, 18, 24, 27, 28, 47]})"));
  EXPECT_EQ(j["busiest"]["weekday"]["calls"], 2) << j["busiest"];
  EXPECT_EQ(j["busiest"]["weekHalfHour"]["calls"], 1) << j["busiest"];
  EXPECT_EQ(j["busiest"]["weekHalfHour"]["weekHalfHours"].size(), 6u) << j["busiest"];
}

TEST(HourgraphJson, CountsEachFilter) {
  struct Case {
    std::vector<std::string> options;
    int calls;
    int excluded;
    json from;
    json to;
  };
  const std::vector<Case> cases = {
      // Names in any case and with blanks around; dates no filter looks at still count.
      {{"--exclude=sysop"}, 5, 2, "1989-01-02", "1980-01-04"},
      {{"--exclude=sysop", "--exclude=  ANN SMITH "}, 4, 3, "2023-12-31", "1980-01-04"},
      // --since and --until inclusive; an unreadable date is left out.
      {{"--since=1989-01-02"}, 4, 3, "1989-01-02", "1989-01-05"},
      {{"--until=1989-01-03"}, 4, 3, "1989-01-01", "1980-01-04"},
      {{"--since=1989-01-03", "--until=1989-01-03"}, 1, 6, "1989-01-03", "1989-01-03"},
      // --days counts back from the newest counted date, here 2023-12-31.
      {{"--days=1"}, 1, 6, "2023-12-31", "2023-12-31"},
      {{"--days=3", "--until=1989-12-31"}, 2, 5, "1989-01-03", "1989-01-05"},
      {{"--days=36600"}, 6, 1, "1989-01-01", "1980-01-04"},
      {{"--since=2090-01-01"}, 0, 7, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& o : c.options) line += " " + o;
    const json j = jsonOf(c.options);
    EXPECT_EQ(j["calls"], c.calls) << line;
    EXPECT_EQ(j["excluded"], c.excluded) << line;
    EXPECT_EQ(j["from"], c.from) << line;
    EXPECT_EQ(j["to"], c.to) << line;
    long long slots = 0;
    for (const auto& n : j["halfHours"]) slots += n.get<long long>();
    EXPECT_EQ(slots, c.calls) << line;
  }
  const json noSysop = jsonOf({"--exclude=Sysop"});
  EXPECT_EQ(noSysop["speeds"], json::parse(R"({"300": 1, "1200": 1, "2400": 2, "4800": 0, "9600": 0, "19200": 1})"));
}

TEST(HourgraphJson, WritesTheLogsDateTextWhenItIsNoDateAndNullsWithoutCalls) {
  const json odd = jsonOf({}, "A called at 01:00 on \x82\xA0t\xE9\"\\ at 2400\r\n");
  // Code page 437 in UTF-8; a C1 byte such as 0x82 is kept as '?' like C0 bytes.
  EXPECT_EQ(odd["from"], "?\xC3\xA1t\xCE\x98\"\\ a");
  const json none = jsonOf({}, "");
  EXPECT_EQ(none["calls"], 0);
  EXPECT_TRUE(none["from"].is_null());
  EXPECT_TRUE(none["to"].is_null());
}

// The week and the days, read record by record (the log through a pipe):
// 1989-01-01 and 2023-12-31 were Sundays, 01-02 a Monday, 01-03 a Tuesday,
// 01-05 a Thursday, 1980-01-04 a Friday; 13-45-89 is no date.
TEST(HourgraphJson, CountsTheWeekAndTheDaysByHand) {
  TempDir dir;
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.directory = dir.path;
  request.input = kLog;
  request.inputThroughPipe = true;
  request.args = {"--json=tally.json", "-"};
  const auto run = testing_support::runWithInput(request);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const json j = json::parse(readFile(dir.file("tally.json")));
  std::vector<std::vector<int>> week(7, std::vector<int>(48, 0));
  week[6][0] = 1;   // Sunday 00:10
  week[0][17] = 1;  // Monday 08:40
  week[1][18] = 1;  // Tuesday 09:05
  week[6][47] = 1;  // Sunday 23:59
  week[3][24] = 1;  // Thursday 12:00
  week[4][28] = 1;  // Friday 14:00
  EXPECT_EQ(j["weekdays"].get<std::vector<std::vector<int>>>(), week);
  EXPECT_EQ(j["days"], json::parse(R"([["1980-01-04", 1], ["1989-01-01", 1], ["1989-01-02", 1],
                                       ["1989-01-03", 1], ["1989-01-05", 1], ["2023-12-31", 1]])"));
  EXPECT_EQ(j["undated"], 1);
  EXPECT_EQ(j["droppedDayCalls"], 0);

  // Through the filters: Sunday's sysop left out, the undated call with him.
  const json noSysop = jsonOf({"--exclude=sysop", "--since=1980-01-01"});
  week[6][0] = 0;
  week[1][18] = 0;
  EXPECT_EQ(noSysop["weekdays"].get<std::vector<std::vector<int>>>(), week);
  EXPECT_EQ(noSysop["days"].size(), 4u);
  EXPECT_EQ(noSysop["undated"], 0);
}

// A date after tomorrow is no call: a caller who types "called at 12:00 on
// 12-31-79" into his name cannot make --days count his call alone. The log
// holds a call on each of the 40 days up to yesterday, one tomorrow (a day's
// grace for time zones), one the day after and the caller's; a Synchronet
// logon list one yesterday and one in 2079. hourbar's tally counts them all.
TEST(HourgraphJson, DatesAfterTomorrowAreNoCalls) {
  const auto fieldOf = [](long day) { return records::fieldText(records::dateOfDayNumber(day)); };
  const auto isoOf = [](long day) { return records::isoText(records::dateOfDayNumber(day)); };
  for (int attempt = 0; attempt < 2; ++attempt) {
    const long today = static_cast<long>(std::time(nullptr) / 86400);  // in UTC, as the runs' TZ
    TempDir dir;
    std::string log;
    for (long day = today - 40; day < today; ++day)
      log += "ANN called at 10:00 on " + fieldOf(day) + " at 2400 baud\r\n";
    log += "BOB called at 10:00 on " + fieldOf(today + 1) + " at 2400 baud\r\n";
    log += "CAROL called at 10:00 on " + fieldOf(today + 2) + " at 2400 baud\r\n";
    log += "EVIL called at 12:00 on 12-31-79 at 2400 called at 11:00 on " + fieldOf(today - 1) + " at 2400 baud\r\n";
    writeFile(dir.file("CALLERS.LOG"), log);
    const long evil = records::dayNumber(records::CallDate{2079, 12, 31});
    writeFile(dir.file("logon.jsonl"), "{\"time\":" + std::to_string((today - 1) * 86400 + 43200) + ",\"user\":1}\n" +
                                           "{\"time\":" + std::to_string(evil * 86400 + 43200) + ",\"user\":2}\n");
    struct Case {
      std::vector<std::string> args;
      bool throughPipe;
      int calls, excluded, skipped;
      long from, to;  // the period, from today
    };
    const std::string skippedLine = "2 records dated after " + isoOf(today + 1) + " (tomorrow) skipped\n";
    for (const Case& c : std::vector<Case>{
             {{"CALLERS.LOG"}, false, 41, 0, 2, -40, 1},
             {{"--days=30", "CALLERS.LOG"}, false, 29, 12, 2, -28, 1},
             {{"--days=30", "-"}, true, 29, 12, 2, -28, 1},  // record by record
             {{"--days=30", "CALLERS.LOG", "logon.jsonl"}, false, 30, 12, 3, -28, 1},
         }) {
      std::string line;
      for (const std::string& a : c.args) line += " " + a;
      RunRequest request;
      request.program = testing_support::kHourgraph;
      request.directory = dir.path;
      request.environment = {"TZ=UTC"};
      request.args = {"--verbose", "--json=t.json"};
      request.args.insert(request.args.end(), c.args.begin(), c.args.end());
      if (c.throughPipe) {
        request.input = log;
        request.inputThroughPipe = true;
      }
      const auto run = testing_support::runWithInput(request);
      ASSERT_EQ(run.exitStatus, 0) << line << ": " << run.err;
      const json j = json::parse(readFile(dir.file("t.json")));
      EXPECT_EQ(j["calls"], c.calls) << line;
      EXPECT_EQ(j["excluded"], c.excluded) << line;
      EXPECT_EQ(j["skipped"], c.skipped) << line;
      if (c.args.back() != "logon.jsonl") {
        EXPECT_EQ(j["from"], isoOf(today + c.from)) << line;
        EXPECT_EQ(j["to"], isoOf(today + c.to)) << line;
      }
      const std::string shown = c.throughPipe ? "standard input" : "CALLERS.LOG";
      EXPECT_NE(run.err.find("hourgraph: read " + shown + " as callers, " + skippedLine), std::string::npos)
          << line << ": " << run.err;
      if (c.args.back() == "logon.jsonl") {
        EXPECT_NE(run.err.find("logon.jsonl as synchronet-json, 1 record dated after"), std::string::npos) << run.err;
      }
    }
    RunRequest classic;
    classic.directory = dir.path;
    classic.args = {"/B", "X"};
    ASSERT_EQ(testing_support::runHourbar(classic).exitStatus, 0);
    EXPECT_NE(readFile(dir.file("X.BBS")).find("Representing 43 Calls"), std::string::npos);
    if (static_cast<long>(std::time(nullptr) / 86400) == today) break;  // else the date changed meanwhile: again
  }
  // Only such records: no call found to draw, and said so (not that the log
  // holds no call it can read).
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), "EVIL called at 12:00 on 12-31-79 at 2400 baud\r\n");
  const auto run =
      testing_support::runWithInput(RunRequest{testing_support::kHourgraph, {"--svg=g.svg"}, dir.path, "", {}});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "hourgraph: no calls to draw: every record is dated after tomorrow (1 record)\n");
}

// The board logs of the fixtures: 2025-03-04 was a Tuesday, 03-05 a
// Wednesday; every call has its date.
TEST(HourgraphJson, CountsTheWeekOfBoardLogs) {
  const std::string formats = std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/";
  TempDir dir;
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.directory = dir.path;
  request.args = {"--json=tally.json", formats + "synchronet/030425.log", formats + "synchronet/030525.log",
                  formats + "mystic/node1.log"};
  const auto run = testing_support::runWithInput(request);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const json j = json::parse(readFile(dir.file("tally.json")));
  const auto week = j["weekdays"].get<std::vector<std::vector<long long>>>();
  const auto halfHours = j["halfHours"].get<std::vector<long long>>();
  ASSERT_EQ(week.size(), 7u);
  long long tuesday = 0;
  long long wednesday = 0;
  for (std::size_t slot = 0; slot < 48; ++slot) {
    for (std::size_t day : {0u, 3u, 4u, 5u, 6u}) EXPECT_EQ(week[day][slot], 0) << day << " " << slot;
    EXPECT_EQ(week[1][slot] + week[2][slot], halfHours[slot]) << slot;
    tuesday += week[1][slot];
    wednesday += week[2][slot];
  }
  EXPECT_EQ(j["days"], json::parse(R"([["2025-03-04", )" + std::to_string(tuesday) + R"(], ["2025-03-05", )" +
                                   std::to_string(wednesday) + "]]"));
  EXPECT_EQ(tuesday + wednesday, j["calls"].get<long long>());
  EXPECT_EQ(j["undated"], 0);
}

// The week bulletins of tests/golden/week_bulletin/CALLERS.LOG, read through
// a pipe, byte for byte, with PC graphics and with --ascii, written in one
// group with the graph's bulletins.
TEST(HourgraphWeek, WritesTheGoldenWeekBulletins) {
  const std::string golden = std::string(HOURBAR_SOURCE_DIR) + "/tests/golden/week_bulletin/";
  for (const std::string suffix : {"", "-ASCII"}) {
    TempDir dir;
    RunRequest request;
    request.program = testing_support::kHourgraph;
    request.directory = dir.path;
    request.input = readFile(golden + "CALLERS.LOG");
    request.inputThroughPipe = true;
    request.args = {"--board=Waypoint BBS", "--week-text=WEEK.BBS", "--week-ansi=WEEK.CLR", "--text=GRAPH.BBS", "-"};
    if (!suffix.empty()) request.args.push_back("--ascii");
    const auto run = testing_support::runWithInput(request);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(readFile(dir.file("WEEK.BBS")) == readFile(golden + "WEEK" + suffix + ".BBS")) << suffix;
    EXPECT_TRUE(readFile(dir.file("WEEK.CLR")) == readFile(golden + "WEEK" + suffix + ".CLR")) << suffix;
    EXPECT_NE(readFile(dir.file("GRAPH.BBS")).find("Representing"), std::string::npos);
  }
}

TEST(HourgraphSvg, IsSelfContainedXmlWithABarPerCountedHalfHour) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.directory = dir.path;
  request.args = {"--svg=g.svg", "--board=<Tom & Jerry's> \x01"};
  const auto run = testing_support::runWithInput(request);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string check = "xmllint --noout '" + dir.file("g.svg") + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << "not well-formed XML";
  const std::string svg = readFile(dir.file("g.svg"));
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("url("), std::string::npos);
  EXPECT_NE(svg.find("&lt;Tom &amp; Jerry's&gt; ?"), std::string::npos);  // escaped, the control byte as '?'
  EXPECT_NE(svg.find("Time of Day (In 24 Hour Format)"), std::string::npos);
  EXPECT_NE(svg.find("19200 -     1"), std::string::npos);
  // Each bar a group of its own (its rectangle and its value) in the bars' group.
  std::size_t bars = 0;
  const std::string bar = "<g class=\"hb-point\"";
  ASSERT_NE(svg.find("<g class=\"hb-bar\""), std::string::npos);
  for (std::size_t at = svg.find("<g class=\"hb-bar\""); (at = svg.find(bar, at)) != std::string::npos; ++at) ++bars;
  EXPECT_EQ(bars, 7u);
}

// The SVG's description tells the heading's count (the six speeds, as the
// classic graph counts) from the bars' (every call).
TEST(HourgraphSvg, SaysWhichCountIsTheHeadingsAndWhichTheBars) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog + "SYSOP called at 10:00 on 01-05-89 at LOCAL\r\n");
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.directory = dir.path;
  request.args = {"--svg=-"};
  const auto run = testing_support::runWithInput(request);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("Representing 7 Calls."), std::string::npos);
  EXPECT_NE(run.out.find("The heading's 7 calls are those at the six speeds of the lines under the graph (300 to "
                         "19200 baud); the bars hold all 8 calls, 1 of them at another speed or none.</desc>"),
            std::string::npos)
      << run.out.substr(0, 1200);
}

const std::string kYellow = "\x1B[33;44;1m";
const std::string kBlock = "\xE2\x96\x88";  // U+2588 full block

TEST(HourgraphStdout, ATerminalGetsColoursUnlessTheyAreTurnedOff) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    bool colours;
  };
  const std::vector<Case> cases = {
      {{}, {}, true},
      {{}, {"NO_COLOR=1"}, false},
      {{"--no-colour"}, {}, false},
      {{}, {"NO_COLOR="}, true},  // empty: not set
  };
  for (const Case& c : cases) {
    const auto run =
        testing_support::runOnTerminal(RunRequest{testing_support::kHourgraph, c.args, dir.path, "", c.environment});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.find(kYellow) != std::string::npos, c.colours) << run.out;
    EXPECT_EQ(run.out.find('\x1B') != std::string::npos, c.colours) << run.out;
    EXPECT_NE(run.out.find(kBlock), std::string::npos);
    EXPECT_NE(run.out.find("Graph of Usage: No. of Calls vs Time"), std::string::npos);
  }
}

TEST(HourgraphStdout, APipeGetsThePlainBulletinInUtf8) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  for (bool ascii : {false, true}) {
    RunRequest request;
    request.program = testing_support::kHourgraph;
    request.directory = dir.path;
    request.args = {"--board=Waypoint BBS", "--text=X.BBS"};
    if (ascii) request.args.push_back("--ascii");
    ASSERT_EQ(testing_support::runWithInput(request).exitStatus, 0);
    request.args.erase(request.args.begin() + 1);
    const auto run = testing_support::runWithInput(request);
    EXPECT_EQ(run.exitStatus, 0);
    // The bulletin's lines, CR LF turned to LF and the PC glyphs to UTF-8.
    std::string want;
    for (unsigned char c : readFile(dir.file("X.BBS"))) {
      if (c == '\r') continue;
      // clang-format off
      if (c == 0xDB) want += kBlock;
      else if (c == 0xB3) want += "\xE2\x94\x82";
      else if (c == 0xC0) want += "\xE2\x94\x94";
      else if (c == 0xC4) want += "\xE2\x94\x80";
      else want += static_cast<char>(c);
      // clang-format on
    }
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
  }
}

}  // namespace
