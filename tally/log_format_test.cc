/*
 * Tests how log formats are named and recognised. Fixture files and short literal heads go through
 * detectFormat and formatOfFile, which share the line recognition but differ on failure: the first
 * returns nothing, the second throws unless the head is blank.
 */
#include "tally/log_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/failure.h"

namespace tally {
namespace {

// Binary mode keeps the CR LF line ends and odd bytes as they are in the file. A fixture that
// cannot be opened is reported by name, but the test goes on with an empty string.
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
  // "auto" asks for recognition and is no format itself, so it gives nothing, just as an unknown
  // name does. Names match exactly, case included.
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
    // Both entry points must agree. The file name passed to formatOfFile serves only its failure
    // message and has no say in the format.
    EXPECT_EQ(detectFormat(fixture(name)), format) << name;
    EXPECT_EQ(formatOfFile(fixture(name), name), format) << name;
  }
}

TEST(LogFormat, RecognitionCases) {
  // These heads are far shorter than kHeadSize, so each counts as a whole file and its last line
  // is looked at even without a line end. The near misses break one detail each, such as hour 25,
  // February 30, a caller without the #12, or an integer `time` with neither `protocol` nor
  // `user`.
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

TEST(LogFormat, NonLogsAreReportedAndEmptyLogsAreNot) {
  for (const std::string name : {"not-logs/notes.txt", "not-logs/data.json", "not-logs/binary.dat"}) {
    try {
      formatOfFile(fixture(name), name);
      // Reached only when nothing was thrown; without it, a file wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << name << " was taken for a log";
    } catch (const base::Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), name + ": not a log hourgraph can read");
      EXPECT_EQ(failure.kind, base::FailureKind::invalidArgument);
    }
  }
  EXPECT_EQ(formatOfFile("", "logon.jsonl"), std::nullopt);
  // Line ends and spaces alone make a blank head, which is a log without calls and must not throw.
  EXPECT_EQ(formatOfFile("\r\n\n  \n", "250304.log"), std::nullopt);
}

}  // namespace
}  // namespace tally
