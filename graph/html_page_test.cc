/*
 * Renders hand-built tallies as text and HTML and searches the result for exact fragments, so
 * wording, markup and rounding are pinned while the layout around them stays free. The tests start
 * from one small tally, mostly of undated calls, and change the fields that their case is about.
 * Between them they cover the period text, the calls left out for want of a date, the choice
 * between speeds and connections, escaping, and ties.
 */
#include "graph/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "records/call_date.h"

namespace graph {
namespace {

// A tally of three calls at 21:40 with the log's date texts only: two without
// a readable date, one on Friday 2025-03-07.
records::HourTally undatedTally() {
  // The parts must agree: 1 call in days plus 2 undated make the 3 calls. Slot 43 of a weekday is
  // 21 x 2 + 1, the second half of hour 21, and weekday 4 is Friday because Monday is 0.
  records::HourTally tally;
  tally.calls = 3;
  tally.table.secondHalf[21] = 3;
  tally.table.peak = 4;
  tally.table.speedCounts[2] = 3;
  tally.table.firstDate = "13-45-25";
  tally.table.lastDate = "03-07-25";
  tally.lastDate = {2025, 3, 7};
  tally.weekdays[4][43] = 1;
  tally.days[records::dayNumber({2025, 3, 7})] = 1;
  tally.undated = 2;
  return tally;
}

TEST(HtmlPage, NamesThePeriodByDatesOrByTheLogsTexts) {
  // The last date is readable from the start, yet its log text is shown until the first date can
  // be read too; both ends change form together.
  records::HourTally tally = undatedTally();
  EXPECT_EQ(periodText(tally), "13-45-25 to 03-07-25");  // the first date cannot be read
  tally.table.firstDate.clear();
  EXPECT_EQ(periodText(tally), "?? to 03-07-25");
  tally.table.firstDate = "\x01\x82";  // code page 437 text as its glyphs
  EXPECT_EQ(periodText(tally), "\xE2\x98\xBA\xC3\xA9 to 03-07-25");
  tally.firstDate = {2025, 3, 1};
  EXPECT_EQ(periodText(tally), "2025-03-01 to 2025-03-07");
}

TEST(HtmlPage, SaysWhatTheUndatedCallsLeaveOut) {
  // The empty board name selects the default heading, and 0 is a fixed drawing time, so the page
  // does not depend on the clock.
  const std::string page = htmlPage(undatedTally(), "", 0);
  EXPECT_NE(page.find("<h1>The board</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>3 calls from 13-45-25 to 03-07-25</p>"), std::string::npos);
  EXPECT_NE(page.find("<dd>21:30-21:59 with 3 calls</dd>"), std::string::npos);
  // Friday has 1 call, not 3, since the two undated calls belong to no weekday, although they do
  // count in the half hours.
  EXPECT_NE(page.find("<dd>Friday with 1 call</dd>"), std::string::npos);
  EXPECT_NE(page.find("2 calls without a readable date are in neither the week nor this chart."), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">2400</th><td>3</td><td>100.0\xC2\xA0%</td>"), std::string::npos);

  records::HourTally none = undatedTally();
  // Moves the third call to the undated ones as well, so the total stays 3 while week and days are
  // empty; a message then replaces the chart and its table is left out.
  none.weekdays = {};
  none.days.clear();
  none.undated = 3;
  const std::string undated = htmlPage(none, "", 0);
  EXPECT_NE(undated.find("<dd>none: no call has a readable date</dd>"), std::string::npos);
  EXPECT_NE(undated.find(">No call has a readable date.</text>"), std::string::npos);
  EXPECT_EQ(undated.find("The days as a table"), std::string::npos);
  EXPECT_NE(undated.find("3 calls without a readable date are in neither"), std::string::npos);
}

TEST(HtmlPage, ShowsTheConnectionsOfBoardLogsAndEscapesTheBoardsName) {
  records::HourTally tally = undatedTally();
  tally.boardLogs = true;
  // Telnet has 2 and local 1 of the 3 calls, hence 66.7 % and 33.3 % below.
  tally.connections = {2, 0, 0, 0, 0, 1, 0};
  const std::string page = htmlPage(tally, "<b>\"Ace\" & Co\x1B[2J</b>", 0);
  const std::string name = "&lt;b&gt;&quot;Ace&quot; &amp; Co?[2J&lt;/b&gt;";
  EXPECT_NE(page.find("<title>" + name + ": calls</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>" + name + "</h1>"), std::string::npos);
  // Searches the whole page, so the raw name may not slip through in any place, and the page's own
  // markup must not use this tag either.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find('\x1B'), std::string::npos);
  EXPECT_NE(page.find("<h2>Connections</h2>"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">Telnet</th><td>2</td><td>66.7\xC2\xA0%</td>"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">Local</th><td>1</td><td>33.3\xC2\xA0%</td>"), std::string::npos);
  EXPECT_EQ(page.find("<h2>Speeds</h2>"), std::string::npos);
}

// Tied half hours and weekdays are all named; the speeds table has a row for
// the calls at none of the six speeds, so its shares add up to 100 %.
TEST(HtmlPage, NamesEveryTieAndAddsTheSpeedsUpToTheOneTotal) {
  records::HourTally tally = undatedTally();
  // The speeds below add up to 4, so 5 - 4 = 1 call falls in the extra row: 20.0 + 60.0 + 20.0 =
  // 100 %.
  tally.calls = 5;
  tally.table.firstHalf[19] = 1;
  tally.table.secondHalf[19] = 3;  // 19:30 ties with 21:30
  tally.table.speedCounts = {0, 1, 3, 0, 0, 0};
  tally.weekdays[0][39] = 1;  // Monday ties with Friday
  const std::string page = htmlPage(tally, "", 0);
  EXPECT_NE(page.find("<dt>Half hours</dt><dd>19:30-19:59 and 21:30-21:59 with 3 calls each</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>Weekdays</dt><dd>Monday and Friday with 1 call each</dd>"), std::string::npos);
  EXPECT_NE(page.find("the busiest half hours are 19:30-19:59 and 21:30-21:59 with 3 calls each."), std::string::npos);
  EXPECT_NE(page.find("<p>5 calls from"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">1200</th><td>1</td><td>20.0\xC2\xA0%</td>"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">2400</th><td>3</td><td>60.0\xC2\xA0%</td>"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"row\">Other speed or none</th><td>1</td><td>20.0\xC2\xA0%</td>"), std::string::npos);
  EXPECT_NE(page.find("the last call on <time datetime=\"2025-03-07\">"), std::string::npos);
}

}  // namespace
}  // namespace graph
