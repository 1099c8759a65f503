#include "board_logs/log_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/failure.h"

namespace board_logs {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(LogFormat, NamesRoundTrip) {
  for (const LogFormat format : {LogFormat::callers, LogFormat::synchronet, LogFormat::synchronetJson,
                                 LogFormat::mystic, LogFormat::wwiv, LogFormat::enigma, LogFormat::magicka})
    EXPECT_EQ(formatOfName(formatName(format)), format) << formatName(format);
  EXPECT_EQ(formatName(LogFormat::synchronetJson), "synchronet-json");
  EXPECT_FALSE(formatOfName("auto"));
  EXPECT_FALSE(formatOfName("Synchronet"));
  EXPECT_FALSE(formatOfName(""));
}

// Every fixture is recognised from its content: Synchronet's MMDDYY.log and
// WWIV's YYMMDD.log look alike by name.
TEST(LogFormat, RecognisesEveryFixtureByItsLines) {
  const std::pair<std::string, LogFormat> cases[] = {
      {"callers/CALLERS.LOG", LogFormat::callers},
      {"synchronet/030425.log", LogFormat::synchronet},
      {"synchronet/030525.log", LogFormat::synchronet},
      {"synchronet-json/logon.jsonl", LogFormat::synchronetJson},
      {"mystic/node1.log", LogFormat::mystic},
      {"wwiv/250304.log", LogFormat::wwiv},
      {"enigma/enigma-bbs.log", LogFormat::enigma},
      {"enigma/enigma-bbs.log.0", LogFormat::enigma},
      {"magicka/20250304.log", LogFormat::magicka},
      {"magicka/20250305.log", LogFormat::magicka},
  };
  for (const auto& [name, format] : cases) {
    EXPECT_EQ(detectFormat(fixture(name)), format) << name;
    EXPECT_EQ(formatOfFile(fixture(name), name), format) << name;
  }
}

TEST(LogFormat, RecognitionCases) {
  const struct {
    std::string head;
    std::optional<LogFormat> format;
  } cases[] = {
      // The first line that only one log writes decides.
      {"\r\n\r\n4711: Carol Tester #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n", LogFormat::wwiv},
      {"----------------------------------------\nMar 04 2025 19:15 Connect from  ()\n", LogFormat::mystic},
      {"@  07:15p  Tue Mar 04 2025            Node   2\r\n", LogFormat::synchronet},
      {"@  23:58   Tue Mar 04 2025            Node  11\r\n", LogFormat::synchronet},
      {"19:15:07 [31337][192.0.2.10] Incoming Telnet connection on node 1\n", LogFormat::magicka},
      {"{\"time\":1741144520,\"protocol\":\"Telnet\"}\n", LogFormat::synchronetJson},
      {"{\"name\":\"ENiGMA\xC2\xBD\",\"msg\":\"x\",\"time\":\"2025-03-05T03:15:07.123Z\",\"v\":0}\n", LogFormat::enigma},
      // A last line cut off by the end of a whole (short) file still counts.
      {"19:15:07 [31337][192.0.2.10] Incoming", LogFormat::magicka},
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
  const std::string bom = std::string(kByteOrderMark);
  const struct {
    std::string fixture;
    std::string firstLine;
    LogFormat format;
  } cases[] = {
      {"synchronet-json/logon.jsonl",
       "{\"time\":1741140000,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"called at 12:00\"}}\n",
       LogFormat::synchronetJson},
      {"synchronet-json/logon.jsonl", "  {\"time\":1741140000,\"user\":{\"alias\":\"x called at 12:00\"}}\n",
       LogFormat::synchronetJson},
      {"enigma/enigma-bbs.log",
       "{\"name\":\"ENiGMA\",\"sessionId\":\"a\",\"username\":\"called at 12:00 on 01-01-25 at 1.5%\","
       "\"level\":30,\"msg\":\"User \\\"called at 12:00 on 01-01-25 at 1.5%\\\" successfully logged in\","
       "\"time\":\"2025-03-04T23:59:00.000Z\",\"v\":0}\n",
       LogFormat::enigma},
      // A JSON line of neither JSON log still is no callers log line.
      {"enigma/enigma-bbs.log", "{\"note\":\"called at 12:00 on 01-01-25 at 2400 baud\"}\n", LogFormat::enigma},
      {"mystic/node1.log", "Mar 04 2025 19:10 called at 12:00 on 01-01-25 at 2400 baud logged in\n",
       LogFormat::mystic},
      {"magicka/20250304.log", "19:10:00 [1][192.0.2.1] called at 12:00 on 01-01-25 at 2400 baud logged in, on node 1\n",
       LogFormat::magicka},
      {"wwiv/250304.log", "4710: called at 12:00 on 01-01-25 at 2400 baud #1 19:10:00 03/04/2025   TELNET - 1 (2)\r\n",
       LogFormat::wwiv},
      // A byte-order mark before the crafted line changes nothing.
      {"synchronet-json/logon.jsonl",
       bom + "{\"time\":1741140000,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"called at 12:00\"}}\n",
       LogFormat::synchronetJson},
      // The callers log itself: a name that looks like a board's line start.
      {"callers/CALLERS.LOG", "{\"time\":1} called at 12:00 on 01-01-25 at 2400 baud\r\n", LogFormat::callers},
  };
  for (const auto& c : cases) {
    const std::string head = c.firstLine + fixture(c.fixture);
    EXPECT_EQ(detectFormat(head), c.format) << c.fixture << ": " << c.firstLine;
  }
}

// With no line that only one log writes, most lines decide; a tie goes to the
// board log's form at the start of the line.
TEST(LogFormat, AmbiguousLinesDecideByMajority) {
  const std::string mystic = "Mar 04 2025 19:10 called at 12:00 on 01-01-25 at 2400 baud logged in\n";
  const std::string callers = "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n";
  EXPECT_EQ(detectFormat(mystic), LogFormat::mystic);
  EXPECT_EQ(detectFormat(mystic + mystic), LogFormat::mystic);
  EXPECT_EQ(detectFormat(mystic + callers), LogFormat::callers);
}

TEST(LogFormat, ByteOrderMarkIsSkipped) {
  const std::string bom = std::string(kByteOrderMark);
  for (const std::string name : {"callers/CALLERS.LOG", "synchronet/030425.log", "synchronet-json/logon.jsonl",
                                 "mystic/node1.log", "wwiv/250304.log", "enigma/enigma-bbs.log",
                                 "magicka/20250304.log"})
    EXPECT_EQ(detectFormat(bom + fixture(name)), detectFormat(fixture(name))) << name;
  // A full head cut in its last line: that line is not taken, mark or not.
  const std::string cut = "19:15:07 [31337][192.0.2.10] Incoming";
  const std::string full = bom + std::string(kHeadSize - bom.size() - cut.size() - 1, ' ') + "\n" + cut;
  ASSERT_EQ(full.size(), kHeadSize);
  EXPECT_EQ(detectFormat(full), std::nullopt);
  EXPECT_TRUE(isBlankHead(bom + "\r\n"));
  EXPECT_EQ(formatOfFile(bom, "empty.log"), std::nullopt);
}

TEST(LogFormat, NonLogsAreReportedAndEmptyLogsAreNot) {
  for (const std::string name : {"not-logs/notes.txt", "not-logs/data.json", "not-logs/binary.dat"}) {
    try {
      formatOfFile(fixture(name), name);
      ADD_FAILURE() << name << " was taken for a log";
    } catch (const base::Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), name + ": not a log hourgraph can read");
      EXPECT_EQ(failure.kind, base::FailureKind::invalidArgument);
    }
  }
  try {
    formatOfFile("no log\n", "x\x1B]0;PWNED\x07\n.log");
    ADD_FAILURE() << "taken for a log";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "x\\e]0;PWNED\\x07\\n.log: not a log hourgraph can read");
  }
  EXPECT_EQ(formatOfFile("", "logon.jsonl"), std::nullopt);
  EXPECT_EQ(formatOfFile("\r\n\n  \n", "250304.log"), std::nullopt);
}

}  // namespace
}  // namespace board_logs
