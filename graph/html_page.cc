/*
 * Builds one self-contained HTML page from a tally: style sheet, charts as inline SVG and tables
 * all sit in a single string. `htmlPage` writes the head and header, then appends the sections in
 * reading order, each made by its own function from the same tally. The small helpers `row`,
 * `tableIn` and `bothWidths` give the sections their shared markup. They insert text as it comes,
 * so escaping has to happen before text reaches them.
 */
#include "graph/html_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <vector>

#include "graph/svg_graph.h"
#include "graph/utf8_text.h"
#include "records/call_date.h"
#include "records/call_record.h"

namespace graph {

namespace {

// Monday comes first, in step with the day index of `tally.weekdays`; the week table uses the
// first three letters of each name.
constexpr std::array<const char*, 7> kWeekdayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};

std::string callsText(std::int64_t calls) { return std::to_string(calls) + (calls == 1 ? " call" : " calls"); }

// The share of `part` in `whole` as "12.3 %".
std::string share(std::int64_t part, std::int64_t whole) {
  // Without a total there is no share to give, and the dash also avoids a division by zero.
  if (whole <= 0) return "-";
  // Counts in tenths of a percent, and adding 0.5 before the cut rounds to the nearest: 2 of 3
  // gives 666.67 + 0.5, cut to 667, shown as 66.7. Floating point keeps `part` * 1000 from
  // overflowing. The two bytes before the sign are a UTF-8 no-break space, which holds number and
  // sign together on one line.
  const long long tenths = (static_cast<long double>(part) * 1000 / static_cast<long double>(whole)) + 0.5L;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "\xC2\xA0%";
}

std::string pageStyle() {
  // Colours are named once as variables, and the dark scheme only replaces their values, so a rule
  // that uses a fixed colour would not follow the reader's scheme. The chart rules come last and
  // so win over equally specific ones here.
  return ":root{color-scheme:light dark;--bg:#eef0f8;--card:#ffffff;--text:#1b1b3a;--accent:#0000aa;"
         "--mark:#ffff55;--line:#d5d6e6}\n"
         "@media (prefers-color-scheme: dark){:root{--bg:#00002a;--card:#000044;--text:#e8e8ff;"
         "--accent:#ffff55;--mark:#0000aa;--line:#2e2e70}}\n"
         "*{box-sizing:border-box}\n"
         "body{margin:0;background:var(--bg);color:var(--text);"
         "font:16px/1.45 'DejaVu Sans',Verdana,system-ui,sans-serif}\n"
         "header,main,footer{max-width:980px;margin:0 auto;padding:0 10px}\n"
         "header{padding-top:14px}\n"
         "h1{color:var(--accent);font-size:1.6em;line-height:1.2;margin:.2em 0;overflow-wrap:anywhere}\n"
         "h2{color:var(--accent);font-size:1.15em;margin:0 0 .4em}\n"
         "p{margin:.3em 0}\n"
         "section{background:var(--card);border:1px solid var(--line);border-radius:8px;padding:10px;"
         "margin:12px 0;min-width:0}\n"
         "svg.hb-chart{display:block;width:100%;height:auto}\n"
         // Each chart is drawn twice, wide and narrow: the one that keeps its
         // text at 12 CSS pixels or more at the page's width is shown.
         "svg.hb-narrow{display:none}\n"
         "@media (max-width: 800px){svg.hb-wide{display:none}svg.hb-narrow{display:block}}\n"
         ".updated{font-size:.9em}\n"
         "details{margin-top:.4em}\n"
         "summary{cursor:pointer}\n"
         ".table{overflow-x:auto;max-width:100%}\n"
         "table{border-collapse:collapse;font-variant-numeric:tabular-nums;font-size:.9em}\n"
         "th,td{padding:1px 7px;text-align:right;border-bottom:1px solid var(--line)}\n"
         "th:first-child,td:first-child{text-align:left}\n"
         "dl.busiest{display:grid;grid-template-columns:auto 1fr;gap:2px 12px;margin:0}\n"
         "dl.busiest dt{font-weight:bold}\n"
         "dl.busiest dd{margin:0}\n"
         "footer{font-size:.85em;padding-bottom:16px}\n" +
         chartStyle();
}

// A chart drawn wide and narrow, for the page to show the one that fits.
template <typename Draw>
std::string bothWidths(Draw draw) {
  // Both drawings are always in the page, and the style sheet hides one of them. The two class
  // names must match the ones in `pageStyle`, or both charts would show.
  return inlineSvg(draw(ChartWidth::wide), "hb-wide") + inlineSvg(draw(ChartWidth::narrow), "hb-narrow");
}

// Makes one table row. The first cell of every row is a header cell for its row, and in a heading
// row all cells are headers for their columns, which lets screen readers announce them. Cells are
// not escaped here.
std::string row(const std::vector<std::string>& cells, bool heading = false) {
  std::string out = "<tr>";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const char* tag = heading || i == 0 ? "th" : "td";
    const char* scope = heading ? " scope=\"col\"" : i == 0 ? " scope=\"row\"" : "";
    out += std::string("<") + tag + scope + ">" + cells[i] + "</" + tag + ">";
  }
  return out + "</tr>\n";
}

// Folds a table under its summary, closed until the reader opens it, so the chart stays the main
// view.
std::string tableIn(const std::string& summary, const std::string& rows) {
  return "<details>\n<summary>" + summary + "</summary>\n<div class=\"table\">\n<table>\n" + rows +
         "</table>\n</div>\n</details>\n";
}

// Weaves the two half-hour columns of the table into one run through the day: hour 23 fills slots
// 46 and 47.
std::array<std::int64_t, 48> slotsOf(const records::CallTally& table) {
  std::array<std::int64_t, 48> slots{};
  for (std::size_t hour = 0; hour < 24; ++hour) {
    slots[hour * 2] = table.firstHalf[hour];
    slots[hour * 2 + 1] = table.secondHalf[hour];
  }
  return slots;
}

std::string halfHourSection(const std::array<std::int64_t, 48>& slots) {
  std::string rows = row({"Half hour", "Calls"}, true);
  for (int slot = 0; slot < 48; ++slot)
    rows += row({slotText(slot), std::to_string(slots[static_cast<std::size_t>(slot)])});
  return "<section>\n<h2>Calls per half hour</h2>\n" +
         bothWidths([&](ChartWidth width) { return halfHourChart(slots, width); }) +
         tableIn("The half hours as a table", rows) + "</section>\n";
}

std::string weekSection(const records::HourTally& tally) {
  std::vector<std::string> heading = {"Half hour"};
  for (const char* name : kWeekdayNames) heading.push_back(std::string(name, 3));
  std::string rows = row(heading, true);
  for (int slot = 0; slot < 48; ++slot) {
    std::vector<std::string> cells = {slotText(slot)};
    // The tally is stored by weekday and the table runs by half hour, so each row picks the same
    // slot out of all seven days.
    for (const auto& day : tally.weekdays) cells.push_back(std::to_string(day[static_cast<std::size_t>(slot)]));
    rows += row(cells);
  }
  std::vector<std::string> totals = {"All day"};
  for (const auto& day : tally.weekdays) {
    std::int64_t sum = 0;
    for (const std::int64_t count : day) sum += count;
    totals.push_back(std::to_string(sum));
  }
  // The totals must follow the same weekday order as the heading, which holds because both start
  // at index 0.
  rows += row(totals);
  return "<section>\n<h2>The week</h2>\n" +
         bothWidths([&](ChartWidth width) { return weekChart(tally.weekdays, width); }) +
         tableIn("The week as a table", rows) + "</section>\n";
}

std::string daysSection(const records::HourTally& tally) {
  const DayGrouping grouping = dayGrouping(tally.days);
  // This chart is drawn for its title alone; the ones shown come from `bothWidths` further down.
  const SvgChart chart = daysChart(tally.days);
  const std::string unit = groupingName(grouping);
  // The headings are picked by the numeric value of the grouping, so their order has to follow
  // that of DayGrouping.
  constexpr std::array<const char*, 4> kHeadings = {"Day", "Week from", "Month", "Year"};
  std::string rows = row({kHeadings[static_cast<std::size_t>(grouping)], "Calls"}, true);
  for (const DayGroup& group : dayGroups(tally.days, grouping))
    rows += row({groupText(group.firstDay, grouping), std::to_string(group.calls)});
  std::string out = "<section>\n<h2>" + xmlEscaped(chart.title) + "</h2>\n" +
                    bothWidths([&](ChartWidth width) { return daysChart(tally.days, width); });
  // With no dated day there is nothing to list, and the table is left out while the chart stays.
  if (!tally.days.empty()) out += tableIn("The " + unit + "s as a table", rows);
  if (tally.undated > 0)
    out += "<p>" + callsText(tally.undated) + " without a readable date " + (tally.undated == 1 ? "is" : "are") +
           " in neither the week nor this chart.</p>\n";
  return out + "</section>\n";
}

std::string speedSection(const records::HourTally& tally) {
  std::string rows;
  std::string heading;
  // Board logs are broken down by kind of connection, other logs by speed. Either way the shares
  // are taken of `tally.calls`, the same total the header shows.
  if (tally.boardLogs) {
    heading = "Connections";
    rows = row({"Connection", "Calls", "Share"}, true);
    for (std::size_t i = 0; i < records::kConnections.size(); ++i)
      rows += row({std::string(records::kConnections[i].title), std::to_string(tally.connections[i]),
                   share(tally.connections[i], tally.calls)});
  } else {
    heading = "Speeds";
    rows = row({"Speed (baud)", "Calls", "Share"}, true);
    std::int64_t atSpeeds = 0;
    for (std::size_t i = 0; i < records::kSpeeds.size(); ++i) {
      rows += row({std::to_string(records::kSpeeds[i]), std::to_string(tally.table.speedCounts[i]),
                   share(tally.table.speedCounts[i], tally.calls)});
      // Calls at none of the listed speeds are found by subtraction: of 10 calls with 7 at listed
      // speeds, 3 go into the last row as 30.0 %.
      atSpeeds += tally.table.speedCounts[i];
    }
    // The rest of the page's one total: the shares add up to 100 %.
    rows += row(
        {"Other speed or none", std::to_string(tally.calls - atSpeeds), share(tally.calls - atSpeeds, tally.calls)});
  }
  return "<section>\n<h2>" + heading + "</h2>\n<div class=\"table\">\n<table>\n" + rows +
         "</table>\n</div>\n</section>\n";
}

// Names every half hour and every weekday that shares the top count, so a tie shows all of them
// and adds "each". The half hours come from the table's slots and the weekdays from the dated
// grid, so a log without readable dates can still have a busiest half hour but no busiest weekday.
std::string busiestSection(const std::array<std::int64_t, 48>& slots, const records::HourTally& tally) {
  std::vector<std::string> halves;
  for (const int slot : busiestSlots(slots)) halves.push_back(slotText(slot));
  const std::int64_t most = *std::max_element(slots.begin(), slots.end());
  std::string out = "<section>\n<h2>Busiest</h2>\n<dl class=\"busiest\">\n";
  out += std::string("<dt>Half hour") + (halves.size() > 1 ? "s" : "") + "</dt><dd>" + namedList(halves) + " with " +
         callsText(most) + (halves.size() > 1 ? " each" : "") + "</dd>\n";
  std::array<std::int64_t, 7> perDay{};
  for (std::size_t day = 0; day < 7; ++day)
    for (const std::int64_t count : tally.weekdays[day]) perDay[day] += count;
  const std::int64_t busiestDay = *std::max_element(perDay.begin(), perDay.end());
  std::vector<std::string> days;
  for (std::size_t day = 0; day < 7; ++day)
    if (perDay[day] == busiestDay) days.push_back(kWeekdayNames[day]);
  // When no call is dated all seven days tie at zero; the second condition keeps the label
  // singular for the "none" text.
  out += std::string("<dt>Weekday") + (days.size() > 1 && busiestDay > 0 ? "s" : "") + "</dt><dd>";
  out += busiestDay == 0 ? std::string("none: no call has a readable date")
                         : namedList(days) + " with " + callsText(busiestDay) + (days.size() > 1 ? " each" : "");
  out += "</dd>\n</dl>\n</section>\n";
  return out;
}

// The local time `when` as "2027-01-02 23:15 UTC" and as an HTML datetime.
std::string timeElement(std::time_t when) {
  // `localtime_r` fills this local struct instead of a shared static one. A time it cannot convert
  // gives a bare "?" without a time element.
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return "?";
  char shown[64];
  char machine[64];
  std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M %Z", &local);
  std::strftime(machine, sizeof machine, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string datetime = machine;
  if (datetime.size() > 2) datetime.insert(datetime.size() - 2, ":");  // +0100 as +01:00
  // The zone name in the shown text comes from the system's time zone setting, so it is escaped
  // like any other outside text.
  return "<time datetime=\"" + datetime + "\">" + xmlEscaped(shown) + "</time>";
}

// When the page was drawn and the date of its last call (the latest date
// counted, else the last record's date, else the log's text of it).
std::string updatedLine(const records::HourTally& tally, std::time_t drawnAt) {
  std::string line = "<p class=\"updated\">Updated " + timeElement(drawnAt) + "; the last call ";
  // A reference to a date inside the tally, valid as long as the tally is. `latest` can be invalid
  // when no call was dated, and then the last record's date gets its turn.
  const records::CallDate& last = records::validDate(tally.latest) ? tally.latest : tally.lastDate;
  if (records::validDate(last)) {
    const std::string date = records::isoText(last);
    line += "on <time datetime=\"" + date + "\">" + date + "</time>";
  } else if (!tally.table.lastDate.empty()) {
    // The log's own text is turned into UTF-8 first and escaped afterwards, since it may hold any
    // bytes.
    line += "dated " + xmlEscaped(utf8Text(tally.table.lastDate)) + " in the log";
  } else {
    line += "without a date";
  }
  return line + ".</p>\n";
}

}  // namespace

std::string periodText(const records::HourTally& tally) {
  if (records::validDate(tally.firstDate) && records::validDate(tally.lastDate))
    return records::isoText(tally.firstDate) + " to " + records::isoText(tally.lastDate);
  auto shown = [](const std::string& text) { return text.empty() ? std::string("??") : utf8Text(text); };
  return shown(tally.table.firstDate) + " to " + shown(tally.table.lastDate);
}

// Returns plain text, so a caller that puts it into markup has to escape it. An empty board with
// "hour" gives "The board: calls by hour".
std::string webTitle(std::string_view board, std::string_view what) {
  return (board.empty() ? std::string("The board") : std::string(board)) + ": calls by " + std::string(what);
}

// Puts the whole page together. The board name is escaped once here and used in both the title and
// the heading; it must already be UTF-8, because the page declares that charset and the name is
// not converted. The drawing time is passed in instead of read from the clock, so a fixed time and
// time zone give a repeatable page.
std::string htmlPage(const records::HourTally& tally, std::string_view board, std::time_t drawnAt) {
  // Worked out once, so that the busiest section and the half-hour chart rest on the same counts.
  const std::array<std::int64_t, 48> slots = slotsOf(tally.table);
  const std::string name = xmlEscaped(board.empty() ? std::string_view("The board") : board);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<title>";
  page += name + ": calls</title>\n<style>\n" + pageStyle() + "</style>\n</head>\n<body>\n";
  page += "<header>\n<h1>" + name + "</h1>\n<p>" + callsText(tally.calls) + " from " + xmlEscaped(periodText(tally)) +
          "</p>\n" + updatedLine(tally, drawnAt) + "</header>\n<main>\n";
  page += busiestSection(slots, tally);
  page += halfHourSection(slots);
  page += weekSection(tally);
  page += daysSection(tally);
  page += speedSection(tally);
  page +=
      "</main>\n<footer>\n<p>Drawn by hourgraph (hourbar) from the board's logs.</p>\n</footer>\n</body>\n</html>\n";
  return page;
}

}  // namespace graph
