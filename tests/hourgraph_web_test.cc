// hourgraph's web outputs through the built program: the page read back by an
// HTML5 parser (html5lib) and by tidy, every count found in it, nothing it
// would fetch; the page laid out by headless Chromium at a phone's and a wide
// screen's width; the SVG files read by an XML parser and drawn by librsvg.
// Each external checker is used where it is installed; the test skips with a
// message where it is not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/process.h"

namespace {

using nlohmann::json;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::TempDir;
using testing_support::writeFile;

// Six calls whose weekdays are known: Monday 2025-03-03 twice at 08:10 and
// 08:20, Tuesday 20:45, Wednesday 12:30, Sunday 2025-03-09 at 00:00 and
// 23:59; and one call whose date is no date, which the date filter leaves out.
const std::string kLog =
    "ZEBEDEE QUUX called at 08:10 on 03-03-25 at 2400 baud\r\n"
    "ANNA VLORK called at 08:20 on 03-03-25 at 1200 baud\r\n"
    "BORIS YTTER called at 20:45 on 03-04-25 at 9600 baud\r\n"
    "CARLA WEXO called at 12:30 on 03-05-25 at 2400 baud\r\n"
    "DORIAN PLIM called at 23:59 on 03-09-25 at 300 baud\r\n"
    "EMMET FROOB called at 00:00 on 03-09-25 at 19200 baud\r\n"
    "FENNA GRUX called at 13:00 on 13-45-25 at 2400 baud\r\n";
const std::vector<std::string> kCallers = {"ZEBEDEE", "VLORK", "YTTER", "WEXO", "PLIM", "FROOB", "GRUX"};
const std::string kBoard = "<Tom & Jerry's> BBS";
const std::string kEscapedBoard = "&lt;Tom &amp; Jerry's&gt; BBS";

// What a shell command writes on standard output, and its exit status.
struct CommandRun {
  std::string out;
  int status = -1;
};

CommandRun runCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool haveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A Python 3 that has `module` (the one on the PATH, else the system's), or
// "" when there is none.
std::string pythonWith(const std::string& module) {
  for (const std::string python : {"python3", "/usr/bin/python3"})
    if (std::system((python + " -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0) return python;
  return "";
}

// Writes the fixture into `dir` and runs hourgraph there with `args`.
void runOnFixture(const TempDir& dir, std::vector<std::string> args, const std::string& board = kBoard) {
  writeFile(dir.file("CALLERS.LOG"), kLog);
  args.insert(args.begin(), {"--since=2025-01-01", "--board=" + board});
  const auto run = testing_support::runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
}

// Reads an HTML file with html5lib in strict mode (a parse error fails) and
// prints as JSON its tables (rows of cell texts), the <title> of every SVG
// element, the SVG's <desc> texts and every attribute that names something
// to fetch.
const char* const kHtmlReader = R"(
import json, sys, html5lib
parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
root = parser.parse(open(sys.argv[1], 'rb').read())
SVG = '{http://www.w3.org/2000/svg}'
def text(e): return ''.join(e.itertext()).strip()
out = {'tables': [], 'titles': [], 'descs': [], 'fetches': [], 'focusable': []}
for table in root.iter('table'):
    out['tables'].append([[text(c) for c in tr if c.tag in ('th', 'td')] for tr in table.iter('tr')])
for e in root.iter():
    if not isinstance(e.tag, str): continue
    if e.tag == SVG + 'title': out['titles'].append(text(e))
    if e.tag == SVG + 'desc': out['descs'].append(text(e))
    if e.get('tabindex') == '0': out['focusable'].append([e.get('role'), e.get('aria-label')])
    for name, value in e.attrib.items():
        if name.split('}')[-1] in ('src', 'href', 'srcset', 'data', 'action', 'poster', 'background'):
            out['fetches'].append(name + '=' + value)
print(json.dumps(out))
)";

// The rows of the table whose first row (its heading) starts with `first`.
std::vector<std::vector<std::string>> tableHeaded(const json& tables, const std::string& first) {
  for (const auto& table : tables)
    if (!table.empty() && !table[0].empty() && table[0][0] == first)
      return table.get<std::vector<std::vector<std::string>>>();
  return {};
}

TEST(HourgraphHtml, IsValidSelfContainedHtmlWithEveryCount) {
  TempDir dir;
  runOnFixture(dir, {"--html=board.html"});
  const std::string page = readFile(dir.file("board.html"));
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  for (const std::string fetch : {"src=", "href=", "url(", "@import", "<script", "<link", "<img", "<iframe"})
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
  EXPECT_NE(page.find("<h1>" + kEscapedBoard + "</h1>"), std::string::npos);
  EXPECT_NE(page.find("6 calls from 2025-03-03 to 2025-03-09"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
  for (const std::string& name : kCallers) EXPECT_EQ(page.find(name), std::string::npos) << name;

  if (haveCommand("tidy")) {
    // Exit status 2 means errors; 1 warnings only.
    const CommandRun tidy = runCommand("tidy -e -q '" + dir.file("board.html") + "' 2>&1");
    EXPECT_LT(tidy.status, 2) << tidy.out;
    EXPECT_EQ(tidy.out.find("Error"), std::string::npos) << tidy.out;
  } else {
    std::printf("tidy is not installed: the page is not checked by tidy\n");
  }

  const std::string python = pythonWith("html5lib");
  if (python.empty()) GTEST_SKIP() << "python3 with html5lib is not installed: the page is not parsed";
  writeFile(dir.file("read.py"), kHtmlReader);
  const CommandRun read = runCommand(python + " '" + dir.file("read.py") + "' '" + dir.file("board.html") + "' 2>&1");
  ASSERT_EQ(read.status, 0) << "html5lib found an error: " << read.out;
  const json found = json::parse(read.out);
  EXPECT_TRUE(found["fetches"].empty()) << found["fetches"];

  // The half hours: all 48, the fixture's counts in theirs.
  const std::map<std::string, std::string> slots = {
      {"00:00-00:29", "1"}, {"08:00-08:29", "2"}, {"12:30-12:59", "1"}, {"20:30-20:59", "1"}, {"23:30-23:59", "1"}};
  const auto halfHours = tableHeaded(found["tables"], "Half hour");
  ASSERT_EQ(halfHours.size(), 49u);
  EXPECT_EQ(halfHours[0], (std::vector<std::string>{"Half hour", "Calls"}));
  for (std::size_t i = 1; i < halfHours.size(); ++i) {
    const auto want = slots.find(halfHours[i][0]);
    EXPECT_EQ(halfHours[i][1], want == slots.end() ? "0" : want->second) << halfHours[i][0];
  }
  // The week: Monday first, each call in its weekday's column, the totals under them.
  std::vector<std::vector<std::string>> week;
  for (const auto& table : found["tables"])
    if (table.size() == 50) week = table.get<std::vector<std::vector<std::string>>>();
  ASSERT_EQ(week.size(), 50u);
  EXPECT_EQ(week[0], (std::vector<std::string>{"Half hour", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
  EXPECT_EQ(week[1 + 16], (std::vector<std::string>{"08:00-08:29", "2", "0", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(week[1 + 41], (std::vector<std::string>{"20:30-20:59", "0", "1", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(week[1 + 25], (std::vector<std::string>{"12:30-12:59", "0", "0", "1", "0", "0", "0", "0"}));
  EXPECT_EQ(week[1 + 0], (std::vector<std::string>{"00:00-00:29", "0", "0", "0", "0", "0", "0", "1"}));
  EXPECT_EQ(week[1 + 47], (std::vector<std::string>{"23:30-23:59", "0", "0", "0", "0", "0", "0", "1"}));
  EXPECT_EQ(week[49], (std::vector<std::string>{"All day", "2", "1", "1", "0", "0", "0", "2"}));
  // The days: every day of the period, those without calls too.
  EXPECT_EQ(tableHeaded(found["tables"], "Day"), (std::vector<std::vector<std::string>>{{"Day", "Calls"},
                                                                                        {"2025-03-03", "2"},
                                                                                        {"2025-03-04", "1"},
                                                                                        {"2025-03-05", "1"},
                                                                                        {"2025-03-06", "0"},
                                                                                        {"2025-03-07", "0"},
                                                                                        {"2025-03-08", "0"},
                                                                                        {"2025-03-09", "2"}}));
  const auto speeds = tableHeaded(found["tables"], "Speed (baud)");
  ASSERT_EQ(speeds.size(), 8u);
  const std::vector<std::string> speedCounts = {"1", "1", "2", "0", "1", "1", "0"};
  for (std::size_t i = 0; i < speedCounts.size(); ++i) EXPECT_EQ(speeds[i + 1][1], speedCounts[i]) << speeds[i + 1][0];

  // Each bar and cell holds its count in its title; each chart has its title
  // and desc. Every chart is drawn twice, wide and narrow (the page shows the
  // one that fits its width).
  std::map<std::string, int> titles;
  for (const auto& title : found["titles"]) ++titles[title.get<std::string>()];
  for (const std::string want :
       {"08:00-08:29: 2 calls", "20:30-20:59: 1 call", "Mon 08:00-08:29: 2 calls", "Sun 23:30-23:59: 1 call",
        "Thu 08:00-08:29: 0 calls", "2025-03-03: 2 calls", "2025-03-09: 2 calls", "Calls per half hour of the day",
        "Calls by weekday and half hour", "Calls per day"})
    EXPECT_EQ(titles[want], 2) << want;
  std::size_t cells = 0;
  for (const auto& [title, count] : titles)
    if (title.size() > 4 && title[3] == ' ' && title.find(": ") != std::string::npos)
      cells += static_cast<std::size_t>(count);
  EXPECT_EQ(cells, 2u * 7u * 48u);
  ASSERT_EQ(found["descs"].size(), 6u);
  EXPECT_NE(found["descs"][0].get<std::string>().find("08:00-08:29 with 2 calls"), std::string::npos);
  // Every bar is reached by the keyboard and read by a screen reader with its
  // count: the five counted half hours and the four days with calls, twice.
  std::map<std::string, int> focusable;
  for (const auto& point : found["focusable"]) {
    EXPECT_EQ(point[0], "img") << point;
    ++focusable[point[1].get<std::string>()];
  }
  EXPECT_EQ(found["focusable"].size(), 2u * (5u + 4u));
  for (const std::string want : {"08:00-08:29: 2 calls", "00:00-00:29: 1 call", "2025-03-05: 1 call"})
    EXPECT_EQ(focusable[want], 2) << want;
}

// The logs of board packages: the page's tables hold the JSON's counts, the
// connections in place of the speeds.
TEST(HourgraphHtml, ShowsTheCountsOfBoardLogsAsTheJsonHasThem) {
  const std::string python = pythonWith("html5lib");
  if (python.empty()) GTEST_SKIP() << "python3 with html5lib is not installed: the page is not parsed";
  TempDir dir;
  const std::string formats = std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/";
  const std::vector<std::string> args = {"--json=t.json", "--html=board.html", formats + "synchronet/030425.log",
                                         formats + "mystic/node1.log", formats + "magicka/20250304.log"};
  const auto run =
      testing_support::runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {"TZ=UTC"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const json counts = json::parse(readFile(dir.file("t.json")));
  ASSERT_GT(counts["calls"].get<int>(), 0);
  writeFile(dir.file("read.py"), kHtmlReader);
  const CommandRun read = runCommand(python + " '" + dir.file("read.py") + "' '" + dir.file("board.html") + "' 2>&1");
  ASSERT_EQ(read.status, 0) << "html5lib found an error: " << read.out;
  const json found = json::parse(read.out);
  const auto halfHours = tableHeaded(found["tables"], "Half hour");
  ASSERT_EQ(halfHours.size(), 49u);
  for (std::size_t slot = 0; slot < 48; ++slot)
    EXPECT_EQ(halfHours[slot + 1][1], std::to_string(counts["halfHours"][slot].get<int>())) << halfHours[slot + 1][0];
  const auto connections = tableHeaded(found["tables"], "Connection");
  ASSERT_EQ(connections.size(), 8u);
  const std::vector<std::string> names = {"telnet", "ssh", "rlogin", "web", "modem", "local", "other"};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(connections[i + 1][1], std::to_string(counts["connections"][names[i]].get<int>())) << names[i];
  EXPECT_TRUE(tableHeaded(found["tables"], "Speed (baud)").empty());
  EXPECT_NE(readFile(dir.file("board.html")).find("<h1>The board</h1>"), std::string::npos);  // no --board
}

// A board name with characters that reorder or hide text (a right-to-left
// override, an isolate, a zero-width space, a byte-order mark): the page's
// <title> and <h1>, read by html5lib, and the week's SVG title, read as XML,
// hold the name without them, so that nothing in it turns the text around
// it or hides in it.
TEST(HourgraphHtml, BidiAndZeroWidthCharactersOfTheNameAreLeftOut) {
  const std::string python = pythonWith("html5lib");
  if (python.empty()) GTEST_SKIP() << "python3 with html5lib is not installed: the page is not parsed";
  TempDir dir;
  runOnFixture(dir, {"--html=board.html", "--svg-week=week.svg"},
               "\xE2\x80\xAEWaypoint\xE2\x81\xA6 Board\xE2\x81\xA9\xE2\x80\x8B BBS\xEF\xBB\xBF");
  writeFile(dir.file("names.py"), R"(
import json, sys, html5lib
import xml.etree.ElementTree as ET
page = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(open(sys.argv[1], 'rb').read())
svg = ET.parse(sys.argv[2]).getroot()
print(json.dumps({'title': page.find('.//title').text, 'h1': ''.join(page.find('.//h1').itertext()),
                  'svg': svg.find('{http://www.w3.org/2000/svg}title').text}))
)");
  const CommandRun read = runCommand(python + " '" + dir.file("names.py") + "' '" + dir.file("board.html") + "' '" +
                                     dir.file("week.svg") + "' 2>&1");
  ASSERT_EQ(read.status, 0) << read.out;
  const json names = json::parse(read.out);
  EXPECT_EQ(names["title"], "Waypoint Board BBS: calls");
  EXPECT_EQ(names["h1"], "Waypoint Board BBS");
  EXPECT_EQ(names["svg"], "Waypoint Board BBS: calls by weekday and half hour");
  if (haveCommand("xmllint")) {
    EXPECT_EQ(std::system(("xmllint --noout '" + dir.file("week.svg") + "'").c_str()), 0);
  }
}

TEST(HourgraphHtml, WithoutCallsIsAFailureAndWritesNothing) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  for (const std::string output : {"--html=p.html", "--svg-week=w.svg"}) {
    const auto run = testing_support::runWithInput(
        RunRequest{testing_support::kHourgraph, {"--since=2090-01-01", output}, dir.path, "", {}});
    EXPECT_EQ(run.exitStatus, 1) << output;
    EXPECT_EQ(run.err, "hourgraph: no calls to draw: the filters left out all 7\n") << output;
  }
  EXPECT_FALSE(testing_support::fileExists(dir.file("p.html")));
  EXPECT_FALSE(testing_support::fileExists(dir.file("w.svg")));
}

// The page as an <iframe> of `width` x `height` CSS pixels (the viewport a
// phone or a screen gives it: a headless window is never narrower than 500),
// with a script of the test's own, outside the page, that writes the page's
// scrollWidth and clientWidth into the DOM that Chromium dumps.
std::string measuringPage(const std::string& page, int width, int height) {
  std::string source;
  for (const char c : page) {
    // clang-format off
    if (c == '&') source += "&amp;";
    else if (c == '"') source += "&quot;";
    else source += c;
    // clang-format on
  }
  // clang-format off
  return "<!DOCTYPE html>\n<html><head><title>measure</title></head><body style=\"margin:0\">\n"
         "<iframe id=\"page\" style=\"border:0;display:block\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" srcdoc=\"" + source + "\"></iframe>\n<pre id=\"result\"></pre>\n"
         "<script>\ndocument.getElementById('page').addEventListener('load', function () {\n"
         "  var d = this.contentDocument.documentElement;\n"
         "  document.getElementById('result').textContent = 'measured ' + d.scrollWidth + ' ' + d.clientWidth + ' ' +\n"
         "      this.contentWindow.innerWidth + ' end';\n});\n</script>\n</body></html>\n";
  // clang-format on
}

struct Widths {
  int scroll = -1;
  int client = -1;
  int viewport = -1;
};

// Lays `file` out in headless Chromium and reads the measuring script's result.
Widths chromiumWidths(const TempDir& dir, const std::string& file) {
  const std::string profile = dir.file("profile-" + file);
  // clang-format off
  std::string command = "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--user-data-dir='" + profile + "' --window-size=1400,1000 ";
  // clang-format on
  if (geteuid() == 0) command += "--no-sandbox ";  // Chromium's sandbox refuses to run as root
  command += "--dump-dom 'file://" + dir.file(file) + "' 2>/dev/null";
  const CommandRun run = runCommand(command);
  Widths widths;
  const auto at = run.out.find("measured ");
  if (at != std::string::npos)
    std::sscanf(run.out.c_str() + at, "measured %d %d %d end", &widths.scroll, &widths.client, &widths.viewport);
  return widths;
}

TEST(HourgraphHtml, FitsAPhoneAndAWideScreenInChromium) {
  if (!haveCommand("chromium")) GTEST_SKIP() << "chromium is not installed: the page is not laid out by a browser";
  TempDir dir;
  // A long name without a space to break it at.
  runOnFixture(dir, {"--html=board.html"}, "The_Wayward_Pinnacle_of_Endless_Nights_and_Modem_Screeches_BBS");
  const std::string page = readFile(dir.file("board.html"));
  struct Screen {
    int width;
    int height;
  };
  for (const Screen screen : {Screen{390, 844}, Screen{360, 740}, Screen{1280, 800}}) {
    const std::string name = "at-" + std::to_string(screen.width) + ".html";
    writeFile(dir.file(name), measuringPage(page, screen.width, screen.height));
    const Widths widths = chromiumWidths(dir, name);
    ASSERT_EQ(widths.viewport, screen.width) << "no measurement from Chromium at " << screen.width;
    EXPECT_LE(widths.scroll, widths.client) << "scrolls sideways at " << screen.width << " px";
  }
  // The measurement sees a page that is too wide.
  std::string wide = page;
  wide.insert(wide.find("</main>"), "<div style=\"width:600px\">wide</div>\n");
  writeFile(dir.file("too-wide.html"), measuringPage(wide, 390, 844));
  const Widths widths = chromiumWidths(dir, "too-wide.html");
  EXPECT_GT(widths.scroll, widths.client) << "a page 600 px wide was not seen scrolling at 390 px";
}

// The page as the iframe of measuringPage, with a script of the test's own
// that writes into the DOM Chromium dumps: the smallest text on the page as
// drawn (an SVG text's font size times its scale on the screen; an HTML
// element's own text at its font size), with that text; the lowest contrast
// of a visible heat-map shade (its cells and the legend's) against the empty cell
// and against the chart's background; and the page's "updated" line.
std::string inspectingPage(const std::string& page, int width, int height) {
  std::string source;
  for (const char c : page) {
    if (c == '&')
      source += "&amp;";
    else if (c == '"')
      source += "&quot;";
    else
      source += c;
  }
  return "<!DOCTYPE html>\n<html><head><title>inspect</title></head><body style=\"margin:0\">\n"
         "<iframe id=\"page\" style=\"border:0;display:block\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" srcdoc=\"" + source +
         "\"></iframe>\n<pre id=\"result\"></pre>\n" +
         R"(<script>
function luminance(colour) {
  var c = colour.match(/[\d.]+/g).slice(0, 3).map(function (v) {
    v = v / 255;
    return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
function contrast(a, b) {
  var x = luminance(a) + 0.05, y = luminance(b) + 0.05;
  return Math.max(x, y) / Math.min(x, y);
}
document.getElementById('page').addEventListener('load', function () {
  var doc = this.contentDocument, win = this.contentWindow;
  var smallest = 1000, smallestText = '', texts = 0;
  doc.querySelectorAll('svg text').forEach(function (t) {
    if (t.getClientRects().length === 0 || t.getBoundingClientRect().width === 0) return;
    var size = parseFloat(win.getComputedStyle(t).fontSize) * t.getScreenCTM().a;
    ++texts;
    if (size < smallest) { smallest = size; smallestText = t.textContent; }
  });
  doc.querySelectorAll('body *').forEach(function (e) {
    if (e.closest('svg') || e.getClientRects().length === 0) return;
    var own = Array.prototype.some.call(e.childNodes, function (n) { return n.nodeType === 3 && n.textContent.trim() !== ''; });
    if (!own) return;
    var size = parseFloat(win.getComputedStyle(e).fontSize);
    ++texts;
    if (size < smallest) { smallest = size; smallestText = e.textContent.trim(); }
  });
  var lowest = 1000, swatches = 0;
  doc.querySelectorAll('svg').forEach(function (svg) {
    if (svg.getClientRects().length === 0) return;
    var empty = svg.querySelector('rect.hb-empty'), bg = svg.querySelector('rect.hb-bg');
    if (!empty) return;
    var emptyFill = win.getComputedStyle(empty).fill, bgFill = win.getComputedStyle(bg).fill;
    svg.querySelectorAll('rect[class^="hb-s"]').forEach(function (r) {
      var fill = win.getComputedStyle(r).fill;
      ++swatches;
      lowest = Math.min(lowest, contrast(fill, emptyFill), contrast(fill, bgFill));
    });
  });
  var updated = doc.querySelector('.updated');
  document.getElementById('result').textContent = 'inspected ' + win.innerWidth + ' ' + texts + ' ' + smallest.toFixed(2) +
      ' ' + swatches + ' ' + lowest.toFixed(2) + ' end\n' + 'smallest: ' + smallestText + '\n' +
      'updated: ' + (updated ? updated.textContent : '') + '\n';
});
</script>
</body></html>
)";
}

struct Inspection {
  int viewport = -1;
  int texts = 0;
  double smallestFont = 0;
  int swatches = 0;
  double lowestContrast = 0;
  std::string smallestText;
  std::string updated;
};

// Lays `file` out in headless Chromium in the light (`dark` false) or dark
// colours and reads the inspecting script's result.
Inspection chromiumInspection(const TempDir& dir, const std::string& file, bool dark) {
  const std::string profile = dir.file("profile-" + file);
  std::string command =
      "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--blink-settings=preferredColorScheme=" +
      std::string(dark ? "0" : "1") +
      " "
      "--user-data-dir='" +
      profile + "' --window-size=1400,1000 ";
  if (geteuid() == 0) command += "--no-sandbox ";
  command += "--dump-dom 'file://" + dir.file(file) + "' 2>/dev/null";
  const CommandRun run = runCommand(command);
  Inspection found;
  const auto at = run.out.find("inspected ");
  if (at == std::string::npos) return found;
  std::sscanf(run.out.c_str() + at, "inspected %d %d %lf %d %lf end", &found.viewport, &found.texts,
              &found.smallestFont, &found.swatches, &found.lowestContrast);
  auto lineAfter = [&](const std::string& key) {
    const auto from = run.out.find(key, at);
    if (from == std::string::npos) return std::string();
    return run.out.substr(from + key.size(), run.out.find('\n', from) - from - key.size());
  };
  found.smallestText = lineAfter("smallest: ");
  found.updated = lineAfter("updated: ");
  return found;
}

// On a phone and a wide screen, light and dark: no text on the page smaller
// than 12 CSS pixels (the charts' included, as they are scaled), every shade
// of the heat map 3:1 or more against the empty cell and the background, and
// the "updated" line with the run's time and the last call's date.
TEST(HourgraphHtml, TextSizeShadeContrastAndUpdatedLineInChromium) {
  if (!haveCommand("chromium")) GTEST_SKIP() << "chromium is not installed: the page is not drawn by a browser";
  // The sample log: four weeks whose heat map has every step.
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), readFile(std::string(HOURBAR_SOURCE_DIR) + "/examples/CALLERS.LOG"));
  const auto run = testing_support::runWithInput(
      RunRequest{testing_support::kHourgraph, {"--html=board.html", "--board=Waypoint BBS"}, dir.path, "", {}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string page = readFile(dir.file("board.html"));
  for (const int width : {390, 1280}) {
    for (const bool dark : {false, true}) {
      const std::string what = std::to_string(width) + " px, " + (dark ? "dark" : "light");
      const std::string name = "inspect-" + std::to_string(width) + (dark ? "-dark" : "-light") + ".html";
      writeFile(dir.file(name), inspectingPage(page, width, 900));
      const Inspection found = chromiumInspection(dir, name, dark);
      ASSERT_EQ(found.viewport, width) << "no inspection from Chromium at " << what;
      std::printf("%s: %d texts, the smallest %.2f px ('%s'); %d shades, the lowest contrast %.2f:1\n", what.c_str(),
                  found.texts, found.smallestFont, found.smallestText.c_str(), found.swatches, found.lowestContrast);
      EXPECT_GT(found.texts, 60) << what;
      EXPECT_GE(found.smallestFont, 12.0) << what << ": '" << found.smallestText << "'";
      EXPECT_GT(found.swatches, 5) << what << ": the shaded cells and the legend's five steps";
      EXPECT_GE(found.lowestContrast, 3.0) << what;
      EXPECT_NE(found.updated.find("the last call on 1989-01-28"), std::string::npos) << what << ": " << found.updated;
      EXPECT_EQ(found.updated.rfind("Updated 20", 0), 0u) << what << ": " << found.updated;
    }
  }
  // The inspection sees small text and a faint shade.
  std::string faint = page;
  faint.insert(faint.find("</main>"), "<p style=\"font-size:9px\">small print</p>\n");
  faint.insert(faint.find("</style>"), ".hb-s1,.hb-s2,.hb-s3,.hb-s4,.hb-s5{fill:#e8e8f0}\n");
  writeFile(dir.file("faint.html"), inspectingPage(faint, 390, 900));
  const Inspection found = chromiumInspection(dir, "faint.html", false);
  EXPECT_LT(found.smallestFont, 10.0);
  EXPECT_EQ(found.smallestText, "small print");
  EXPECT_LT(found.lowestContrast, 1.5);
}

// The "updated" line gives the run's local time by TZ, as an HTML time.
TEST(HourgraphHtml, SaysWhenItWasDrawnInLocalTime) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  const std::time_t before = std::time(nullptr);
  const auto run = testing_support::runWithInput(
      RunRequest{testing_support::kHourgraph, {"--html=board.html"}, dir.path, "", {"TZ=Asia/Kathmandu"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string page = readFile(dir.file("board.html"));
  const auto at = page.find("<p class=\"updated\">Updated <time datetime=\"");
  ASSERT_NE(at, std::string::npos) << page.substr(0, 2000);
  const std::string stamp = page.substr(at + 43, 25);  // 2027-01-03T05:00:00+05:45
  EXPECT_EQ(stamp.substr(19), "+05:45") << stamp;
  struct tm shown {};
  ASSERT_NE(strptime(stamp.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &shown), nullptr) << stamp;
  const std::time_t drawn = timegm(&shown) - (5 * 3600 + 45 * 60);
  EXPECT_GE(drawn, before);
  EXPECT_LE(drawn, std::time(nullptr));
  EXPECT_NE(page.find("; the last call on <time datetime=\"2025-03-09\">2025-03-09</time>.</p>"), std::string::npos);
}

// Reads an SVG file as XML and prints as JSON the x and the text of the
// labels under the axis (the text elements of the group that holds "00" to
// "23"), the titles of the bars and cells, the texts whose blanks a browser
// would collapse (it takes xml:space from the text element only), and every
// attribute naming a reference.
const char* const kSvgReader = R"(
import json, sys
import xml.etree.ElementTree as ET
SVG = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
out = {'root': root.tag, 'viewBox': root.get('viewBox'), 'width': root.get('width'), 'labels': [], 'titles': [],
       'desc': [d.text for d in root.iter(SVG + 'desc')], 'references': []}
for g in root.iter(SVG + 'g'):
    texts = [t for t in g if t.tag == SVG + 'text']
    if [t.text for t in texts] == ['%02d' % h for h in range(24)]:
        out['labels'].append([[float(t.get('x')), t.text] for t in texts])
out['collapsed'] = [t.text for t in root.iter(SVG + 'text') if '  ' in (t.text or '') and
                    t.get('{http://www.w3.org/XML/1998/namespace}space') != 'preserve']
for e in root.iter():
    if e.tag == SVG + 'rect':
        out['titles'] += [t.text for t in e if t.tag == SVG + 'title']
    for name, value in e.attrib.items():
        if 'href' in name or 'src' in name or 'url(' in value or 'textLength' in name:
            out['references'].append(name)
print(json.dumps(out))
)";

TEST(HourgraphSvg, ParsesAsXmlWithTheHourLabelsInOrder) {
  const std::string python = pythonWith("xml.etree.ElementTree");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed: the SVG is not parsed";
  TempDir dir;
  runOnFixture(dir, {"--svg=graph.svg", "--svg-week=week.svg"});
  writeFile(dir.file("read.py"), kSvgReader);
  struct Case {
    std::string file;
    std::vector<std::string> titles;  // some of the titles of its bars or cells
    std::size_t titleCount;
    std::string period;  // in the desc
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"graph.svg", {"08:00-08:29: 2 calls", "00:00-00:29: 1 call"}, 5,
       "from 03-03-25 to 03-09-25"},  // the bulletin's heading
      {"week.svg", {"Mon 08:00-08:29: 2 calls", "Sun 00:00-00:29: 1 call", "Fri 12:00-12:29: 0 calls"}, 7 * 48,
       "2025-03-03 to 2025-03-09"},
      // clang-format on
  };
  for (const Case& c : cases) {
    const CommandRun read = runCommand(python + " '" + dir.file("read.py") + "' '" + dir.file(c.file) + "' 2>&1");
    ASSERT_EQ(read.status, 0) << c.file << " is not XML: " << read.out;
    const json found = json::parse(read.out);
    EXPECT_EQ(found["root"], "{http://www.w3.org/2000/svg}svg") << c.file;
    EXPECT_TRUE(found["width"].is_null()) << c.file << ": a fixed size";
    EXPECT_EQ(found["viewBox"].get<std::string>().rfind("0 0 ", 0), 0u) << c.file;
    EXPECT_TRUE(found["references"].empty()) << c.file << ": " << found["references"];
    EXPECT_TRUE(found["collapsed"].empty()) << c.file << ": " << found["collapsed"];
    ASSERT_EQ(found["desc"].size(), 1u) << c.file;
    EXPECT_NE(found["desc"][0].get<std::string>().find(c.period), std::string::npos) << c.file;
    ASSERT_EQ(found["labels"].size(), 1u) << c.file;
    const auto& labels = found["labels"][0];
    for (std::size_t i = 1; i < labels.size(); ++i)
      EXPECT_GT(labels[i][0].get<double>(), labels[i - 1][0].get<double>() + 20) << c.file << " label " << i;
    EXPECT_EQ(found["titles"].size(), c.titleCount) << c.file;
    for (const std::string& title : c.titles)
      EXPECT_NE(std::find(found["titles"].begin(), found["titles"].end(), title), found["titles"].end())
          << c.file << ": " << title;
  }
  const std::string week = readFile(dir.file("week.svg"));
  EXPECT_NE(week.find(kEscapedBoard + ": calls by weekday and half hour"), std::string::npos);

  if (!haveCommand("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed: the SVG is not drawn";
  for (const Case& c : cases) {
    const CommandRun draw =
        runCommand("rsvg-convert -o '" + dir.file(c.file + ".png") + "' '" + dir.file(c.file) + "' 2>&1");
    EXPECT_EQ(draw.status, 0) << c.file << ": " << draw.out;
    EXPECT_EQ(readFile(dir.file(c.file + ".png")).rfind("\x89PNG", 0), 0u) << c.file;
  }
}

}  // namespace
