#include "board_logs/json_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_logs/synchronet_json_log.h"
#include "fuzz/checks.h"

namespace board_logs {
namespace {

using namespace std::string_literals;

const std::string kLogon =
    R"({"time":1741144520,"protocol":"Telnet","user":{"number":12,"alias":"Carol Tester","connection":"Telnet",)"
    R"("stats":{"total_logons":88,"laston":[1,2.5,-3e2,true,false,null]}},"node":2,"terminal":{"desc":"ANSI"}})";
const std::string kRecord = R"({"name":"ENiGMA","sessionId":"Xk9pQ2w","username":"carol","level":30,)"
                            R"("msg":"User \"carol\" successfully logged in","time":"2025-03-05T00:00:05.000Z","v":0})";

// `depth` arrays (or objects) nested, `inner` at the bottom.
std::string nested(int depth, bool objects, const std::string& inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += objects ? R"({"a":)" : "[";
  text += inner;
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

// Lines every kernel must read as the DOM does: whole ones, and damage of
// every kind the DOM refuses and On-Demand, which skips what it is not
// asked, could take.
const std::vector<std::string> kLines = {
    kLogon,
    kRecord,
    "{}",
    " \t{} ",
    "{\"time\":1}\r",
    "\xEF\xBB\xBF{\"time\":1,\"user\":{}}",
    // Not an object, or more than one value.
    "[]",
    "1",
    "\"time\"",
    "null",
    "{\"time\":1} x",
    "{\"time\":1}{}",
    "{\"time\":1}}",
    "{\"time\":1}]",
    "{\"time\":1},",
    "{\"time\":1} 2",
    "{\"time\":1}\"\"",
    // Structure: colons, commas, brackets that do not match, in fields asked for and not.
    "{\"time\" 1}",
    "{\"time\"::1}",
    "{\"time\":1,}",
    "{,\"time\":1}",
    "{\"time\":1,,\"a\":2}",
    "{\"time\":1 \"a\":2}",
    "{\"a\":[1,2},\"time\":1}",
    "{\"a\":{\"b\":1],\"time\":1}",
    "{\"a\":[1 2],\"time\":1}",
    "{\"a\":[1,],\"time\":1}",
    "{\"a\":[,1],\"time\":1}",
    "{\"a\":{\"b\"},\"time\":1}",
    "{\"a\":{1:2},\"time\":1}",
    "{\"a\":{\"b\":},\"time\":1}",
    "{\"a\":[[[]],\"time\":1}",
    "{\"a\":[]],\"time\":1}",
    "{\"a\":{}},\"time\":1}",
    "{\"a\":\"b\"\"c\",\"time\":1}",
    "{\"time\":1,\"user\":{\"alias\":\"x\" \"connection\":\"y\"}}",
    "{\"time\":1,\"user\":{\"alias\":\"x\",}}",
    "{\"a\":{\"b\":1}",
    "{\"time\":1",
    "{\"time\":",
    "{\"time\"",
    "{\"ti",
    "{",
    "{\"a\":[1,2,3}",
    // Numbers and atoms, asked for and not.
    "{\"time\":-0}",
    "{\"time\":01}",
    "{\"time\":1.}",
    "{\"time\":.5}",
    "{\"time\":1e}",
    "{\"time\":1e5}",
    "{\"time\":1.0}",
    "{\"time\":+1}",
    "{\"time\":-}",
    "{\"time\":1x}",
    "{\"time\":9223372036854775807}",
    "{\"time\":9223372036854775808}",
    "{\"time\":18446744073709551616}",
    "{\"time\":-9223372036854775808}",
    "{\"time\":-9223372036854775809}",
    "{\"time\":100000000000000000000}",
    "{\"time\":1,\"a\":1e400}",
    "{\"time\":1,\"a\":1e-400}",
    "{\"time\":1,\"a\":-0.0}",
    "{\"time\":1,\"a\":012}",
    "{\"time\":1,\"a\":1.2.3}",
    "{\"time\":1,\"a\":3.14159265358979323846264338327950288}",
    "{\"time\":1,\"a\":tru}",
    "{\"time\":1,\"a\":truex}",
    "{\"time\":1,\"a\":nul}",
    "{\"time\":1,\"a\":nulll}",
    "{\"time\":1,\"a\":fals}",
    "{\"time\":1,\"a\":falsey}",
    "{\"time\":1,\"a\":True}",
    "{\"time\":1,\"a\":NaN}",
    "{\"time\":1,\"a\":Infinity}",
    "{\"time\":1,\"a\":x}",
    "{\"time\":1,\"a\":[true,false,null]}",
    "{\"time\":\"1\"}",
    "{\"time\":true}",
    "{\"time\":null}",
    "{\"time\":[1]}",
    "{\"time\":{\"a\":1}}",
    // Strings and keys: escapes, bad escapes, control characters, unescaped names.
    "{\"ti\\u006de\":7,\"user\":{\"ali\\u0061s\":\"\\u00e9\\n\\\"\"}}",
    "{\"time\":1,\"a\":\"\\x\"}",
    "{\"time\":1,\"a\":\"\\ud800\"}",
    "{\"time\":1,\"a\":\"\\ud800\\udc00\"}",
    "{\"time\":1,\"a\":\"\\udc00\"}",
    "{\"time\":1,\"a\":\"\\u12\"}",
    "{\"time\":1,\"a\":\"\\u12G4\"}",
    "{\"time\":1,\"\\q\":1}",
    "{\"time\":1,\"a\":\"\\\"}",
    "{\"time\":1,\"a\":\"\x01\"}",
    "{\"time\":1,\"a\":\"\t\"}",
    "{\"time\":1,\"a\":\"\x7f\"}",
    "{\"time\":1,\"a\":\"\0\"}"s,
    "{\"time\":1}\0"s,
    "{\"time\":1,\"a\":\"unclosed}",
    "{\"time\":1,\"protocol\":\"SSH\\/2\"}",
    "{\"time\":1,\"protocol\":\"\\u0000\"}",
    // Names met twice: the first or the last taken, whatever each holds.
    "{\"time\":1,\"time\":2}",
    "{\"time\":\"x\",\"time\":2}",
    "{\"time\":1,\"user\":5,\"user\":{\"alias\":\"a\"}}",
    "{\"time\":1,\"user\":{\"alias\":\"a\",\"alias\":\"b\"},\"user\":{\"alias\":\"c\"}}",
    "{\"level\":30,\"level\":\"x\",\"msg\":\"a\",\"msg\":\"b\",\"clientId\":1,\"clientId\":2.5}",
    "{\"msg\":1,\"msg\":\"Client connected\",\"time\":\"t\",\"time\":[\"t\"]}",
    // Lines that are no UTF-8, widened byte by byte, damaged or not.
    "{\"time\":1,\"user\":{\"alias\":\"Bj\xF6rn\"}}",
    "{\"time\":1,\"user\":{\"alias\":\"Bj\xF6rn\" x}}",
    "{\"time\":1,\"user\":{\"alias\":\"\xC3\"}}",
    "{\"time\":1,\"a\":\"\xFF\xFE\",\"protocol\":\"\x80\"}",
    "{\"time\":1,\"\xE9\":\xE9}",
    "{\"time\":1,\"a\":\"\xF6\\x\"}",
    "\xF6{\"time\":1}",
    // Depth: the DOM's limit counts objects and arrays that hold something.
    "{\"time\":1,\"a\":" + nested(1021, false, "1") + "}",
    "{\"time\":1,\"a\":" + nested(1022, false, "1") + "}",
    "{\"time\":1,\"a\":" + nested(1023, false, "1") + "}",
    "{\"time\":1,\"a\":" + nested(1022, false, "[]") + "}",
    "{\"time\":1,\"a\":" + nested(1022, false, "{}") + "}",
    "{\"time\":1,\"a\":" + nested(1021, true, "1") + "}",
    "{\"time\":1,\"a\":" + nested(1022, true, "1") + "}",
    "{\"time\":1,\"a\":" + nested(1022, true, "{}") + "}",
    "{\"time\":1,\"a\":" + nested(5000, false, "1") + "}",
    "{\"time\":1,\"a\":" + nested(1022, false, "1,}") + "}",
};

TEST(JsonLine, EveryKernelReadsEachLineAsTheDomDoes) {
  for (const std::string& line : kLines) EXPECT_EQ(fuzz::checkJsonLine(line), "") << "line: " << line.substr(0, 200);
}

// The check reads on every kernel that runs here, simdjson's choice first,
// and gives that choice back; that it read on more than one is skipped on a
// processor that runs one kernel only (an emulator's, say).
TEST(JsonLine, TheCheckReadsOnEveryKernelThatRunsHere) {
  const std::string chosen(jsonKernelName());
  std::vector<std::string> runnable;
  for (const simdjson::implementation* kernel : runnableJsonKernels()) runnable.push_back(kernel->name());
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ(runnable.front(), chosen);
  EXPECT_EQ(fuzz::checkJsonLine(kLogon), "");
  EXPECT_EQ(fuzz::jsonLineKernels(), runnable);
  EXPECT_EQ(jsonKernelName(), chosen);
  // simdjson's portable kernel, where the library has it, runs everywhere.
  if (simdjson::get_available_implementations()["fallback"] != nullptr) {
    EXPECT_NE(std::find(runnable.begin(), runnable.end(), "fallback"), runnable.end());
  }
  std::size_t supported = 0;
  for (const simdjson::implementation* kernel : simdjson::get_available_implementations())
    supported += kernel->supported_by_runtime_system() ? 1 : 0;
  if (supported < 2) GTEST_SKIP() << "only " << chosen << " runs on this processor: the lines were read on it alone";
  EXPECT_GT(fuzz::jsonLineKernels().size(), 1U);
}

// The table's lines damaged at every byte: cut short, a byte dropped, or a
// byte replaced by one that JSON gives a meaning.
TEST(JsonLine, EveryKernelReadsDamagedLinesAsTheDomDoes) {
  static constexpr std::string_view kMeaningful = "{}[]:,\"\\ 0-1.eE+tfnu\x01\xF6";
  for (const std::string& whole : {kLogon, kRecord}) {
    for (std::size_t at = 0; at < whole.size(); ++at) {
      const std::string cut = whole.substr(0, at);
      EXPECT_EQ(fuzz::checkJsonLine(cut), "") << "line: " << cut;
      const std::string dropped = whole.substr(0, at) + whole.substr(at + 1);
      EXPECT_EQ(fuzz::checkJsonLine(dropped), "") << "line: " << dropped;
      for (const char c : kMeaningful) {
        std::string replaced = whole;
        replaced[at] = c;
        EXPECT_EQ(fuzz::checkJsonLine(replaced), "") << "line: " << replaced;
      }
    }
  }
}

// The DOM's reading itself, which every kernel's is held to: the fields a
// query asks, first or last of duplicates, unescaped, widened bytes, and
// which damage it refuses.
TEST(JsonLine, TheDomReadingTakesWhatTheReadersAsk) {
  struct Case {
    std::string line;
    bool took;
    JsonKind time;
    std::int64_t seconds;
    std::string alias;
  };
  const Case cases[] = {
      {kLogon, true, JsonKind::integer, 1741144520, "Carol Tester"},
      {"{\"ti\\u006de\":7,\"user\":{\"ali\\u0061s\":\"\\u00e9\"}}", true, JsonKind::integer, 7, "\xC3\xA9"},
      {"{\"time\":1,\"time\":2,\"user\":{\"alias\":\"a\",\"alias\":\"b\"}}", true, JsonKind::integer, 1, "a"},
      {"{\"time\":-0,\"user\":{\"alias\":\"Bj\xF6rn\"}}", true, JsonKind::integer, 0, "Bj\xC3\xB6rn"},
      {"{\"time\":1.0}", true, JsonKind::other, 0, ""},
      {"{\"time\":9223372036854775808}", true, JsonKind::other, 0, ""},
      {"{\"time\":\"1\"}", true, JsonKind::string, 0, ""},
      {"{\"user\":{}}", true, JsonKind::missing, 0, ""},
      {"{\"time\":1,\"a\":[1,2}", false, JsonKind::missing, 0, ""},
      {"{\"time\":1,\"a\":1e400}", false, JsonKind::missing, 0, ""},
      {"{\"time\":1,\"a\":\"\\x\"}", false, JsonKind::missing, 0, ""},
      {"{\"time\":1} x", false, JsonKind::missing, 0, ""},
      {"{\"time\":1,\"a\":" + nested(1022, false, "1") + "}", true, JsonKind::integer, 1, ""},
      {"{\"time\":1,\"a\":" + nested(1023, false, "1") + "}", false, JsonKind::missing, 0, ""},
  };
  JsonLine json;
  for (const Case& c : cases) {
    JsonFields fields;
    EXPECT_EQ(readJsonFieldsDom(json, c.line, kSynchronetLogonQuery, fields), c.took) << c.line.substr(0, 100);
    EXPECT_EQ(fields.values[0].kind, c.time) << c.line.substr(0, 100);
    if (c.time == JsonKind::integer) {
      EXPECT_EQ(fields.values[0].integer, c.seconds) << c.line;
    }
    EXPECT_EQ(textOf(fields.innerValues[0]), c.alias) << c.line.substr(0, 100);
  }
}

}  // namespace
}  // namespace board_logs
