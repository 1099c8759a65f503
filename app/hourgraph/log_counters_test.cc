// Each row's counter over a log input: a log that grows between two readings
// is read on from where the first stopped, a last line unfinished at the
// first counted once, when its line end has come; a one-shot reading counts
// such a line as it stands.
#include "app/hourgraph/log_counters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "base/log_input.h"
#include "testing/files.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// A log of `format` as three calls, each on a line of its own.
struct GrowingLog {
  std::string_view format;
  std::vector<std::string> calls;  // each with its line end
};

const GrowingLog kLogs[] = {
    {"callers",
     {"JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n", "MARY JONES called at 15:40 on 01-02-89 at LOCAL\r\n",
      "SUE called at 23:05 on 01-03-89 at 9600 baud\r\n"}},
    {"mystic",
     {"Mar 04 2025 19:15 Carol logged in\n", "Mar 04 2025 20:30 Dave logged in\r\n",
      "Mar 05 2025 08:00 Erin logged in\n"}},
    {"wwiv",
     {"4711: CAROL #12 19:15:07 03/04/2025   TELNET - 1 (2)\r\n",
      "4712: DAVE #13 20:30:00 03/04/2025   SSH - 1 (2)\r\n",
      "4713: ERIN #14 08:00:00 03/05/2025   TELNET - 1 (2)\r\n"}},
    {"synchronet-json",
     {"{\"time\":1741144520,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"Carol\"}}\n",
      "{\"time\":1741149000,\"protocol\":\"SSH\",\"user\":{\"alias\":\"Dave\"}}\n",
      "{\"time\":1741190400,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"Erin\"}}\n"}},
};

// The logs above take every counter and every kind of line ends of the
// table's rows.
TEST(LogCounters, TheGrowingLogsTakeEveryCounterAndLineEnds) {
  for (const LogFormatRow& row : kLogFormats) {
    const auto same = [&row](const GrowingLog& log) {
      const LogFormatRow& other = formatRow(*formatOfName(log.format));
      return other.count == row.count && other.lineEnds == row.lineEnds;
    };
    EXPECT_TRUE(std::any_of(std::begin(kLogs), std::end(kLogs), same)) << row.name << ": its counter is not grown here";
  }
}

// The calls counted of a part, wherever the filter put them.
std::int64_t callsOf(const LogPart& part) { return part.counted.kept.calls; }

// Counts `input` of `format` by its row's counter.
LogPart counted(LogFormat format, base::LogInput& input) {
  LogPart part;
  CountRequest request;
  request.options.utc = true;
  formatRow(format).count(format, input, request, part);
  return part;
}

base::LogInput opened(const std::string& path) {
  base::LogInput input;
  input.file = base::openLog(path.c_str(), {"'log'", false});
  input.shown = "log";
  return input;
}

TEST(LogCounters, AGrowingLogIsReadOnWhereItStoppedEachLineOnce) {
  for (const GrowingLog& log : kLogs) {
    SCOPED_TRACE(log.format);
    const LogFormat format = *formatOfName(log.format);
    const base::LineEnds ends = formatRow(format).lineEnds;
    const std::string& last = log.calls[2];
    const std::size_t lineEnd = last.find_first_of("\r\n");
    const std::string complete = log.calls[0] + log.calls[1];
    const std::string unfinished = complete + last.substr(0, lineEnd);  // its line end not written yet
    TempDir dir;
    const std::string path = dir.file("log");
    writeFile(path, unfinished);

    // A one-shot reading counts the last line as it stands.
    base::LogInput once = opened(path);
    EXPECT_EQ(callsOf(counted(format, once)), 3);

    // A reading that goes on stops at the end of the last complete line.
    base::LogInput input = opened(path);
    ASSERT_TRUE(base::holdBackUnfinishedLine(input, ends));
    const LogPart first = counted(format, input);
    EXPECT_EQ(callsOf(first), 2);
    ASSERT_TRUE(first.stoppedAt.has_value());
    EXPECT_EQ(*first.stoppedAt, complete.size());

    // The line end comes, and a call after it: read on from there, the
    // finished line counted once.
    writeFile(path, complete + last + log.calls[0]);
    base::readOnFromEnd(input, ends);
    EXPECT_EQ(input.start, complete.size());
    const LogPart second = counted(format, input);
    EXPECT_EQ(callsOf(second), 2);
    ASSERT_TRUE(second.stoppedAt.has_value());
    EXPECT_EQ(*second.stoppedAt, complete.size() + last.size() + log.calls[0].size());

    // Nothing new: nothing counted, the end where it was.
    base::readOnFromEnd(input, ends);
    const LogPart third = counted(format, input);
    EXPECT_EQ(callsOf(third), 0);
    EXPECT_EQ(third.stoppedAt, second.stoppedAt);

    // The readings add up to one reading of the whole log.
    base::LogInput whole = opened(path);
    EXPECT_EQ(callsOf(first) + callsOf(second), callsOf(counted(format, whole)));
  }
}

}  // namespace
}  // namespace app
