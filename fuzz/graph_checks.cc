// The layout and the bulletins against a model of both.
#include "fuzz/checks.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "app/hourbar/bulletin_files.h"
#include "app/hourbar/options.h"
#include "base/failure.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/numeric_value.h"
#include "callers_log/tally_testing.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/frame.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "records/call_date.h"
#include "records/call_tally.h"
#include "records/hour_tally.h"

#include "fuzz/check_support.h"
#include "testing/files.h"

namespace fuzz {

namespace {

using callers_log::NumberStatus;
using testing_support::emptyDirectory;
using testing_support::listDirectory;
using testing_support::readFile;

// ---------------------------------------------------------------------------
// The graph: a model of the layout and of both bulletins.

std::string rightJustified(const std::string& text, std::size_t width) {
  // Text already as wide as asked comes back uncut, which also keeps the unsigned subtraction
  // below from wrapping.
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

// Every result is four characters, so the bar rows keep their width. Division truncates and the
// first unit that fits wins: 7 gives "  7 ", 1234 stays "1234", 12345 gives "12k ", 123456 gives
// "123k", and 1234567 is too long as "1234k" and becomes " 1M ".
std::string label(std::int64_t value) {
  const std::string digits = std::to_string(value);
  if (digits.size() <= 3) return rightJustified(digits, 3) + " ";
  if (digits.size() == 4) return digits;
  std::int64_t unit = 1000;
  for (const char* suffix : {"k", "M", "G"}) {
    const std::string text = std::to_string(value / unit) + suffix;
    if (text.size() <= 3) return rightJustified(text, 3) + " ";
    if (text.size() == 4) return text;
    unit *= 1000;
  }
  // Reached from 1000000000000 up, where even the G form needs five characters.
  return "????";
}

// How a bar's height is formed: the scale as a float division or as the
// quotient rounded once; the product in double or exactly.
struct HeightRule {
  // A peak above 2^24 may be rounded on its way to float, so dividing in float can round twice and
  // give another scale than dividing in double.
  bool floatDivision = true;
  // The float scale has 24 significant bits, so a double holds its product with any count below
  // 2^29 exactly. Beyond that the double product may round up to a whole number that the exact one
  // stays under, which moves the floor by a row.
  bool exactProduct = false;
};

std::int64_t barHeight(std::int64_t count, std::int64_t peak, HeightRule rule) {
  const float scale =
      rule.floatDivision ? 15.0f / static_cast<float>(peak) : static_cast<float>(15.0 / static_cast<double>(peak));
  if (rule.exactProduct)
    return static_cast<std::int64_t>(std::floor(static_cast<long double>(count) * static_cast<long double>(scale)));
  return static_cast<std::int64_t>(std::floor(static_cast<double>(count) * scale));
}

// Rows run from height 15 at the top down to 1. Each has 79 characters: 4 of label, the axis, 24
// hours of 3 and 2 trailing spaces.
std::vector<std::string> modelBarRows(const records::CallTally& t, bool graphics, HeightRule rule) {
  const char bar = graphics ? '\xDB' : '#';
  const char axis = graphics ? '\xB3' : '!';
  std::vector<std::string> rows;
  for (int r = 15; r >= 1; --r) {
    // The doubling comes before the division, so the two-thirds label loses less to truncation:
    // peak 14 is labelled 14, 9 and 4, where 2 * (14 / 3) would give 8.
    std::string row = r == 15 ? label(t.peak) : r == 10 ? label(2 * t.peak / 3) : r == 5 ? label(t.peak / 3) : "    ";
    row += axis;
    for (std::size_t i = 0; i < 24; ++i) {
      row += ' ';
      // A bar of height 7 fills rows 7 down to 1. The halves of an hour stand side by side with
      // one space before the pair.
      row += barHeight(t.firstHalf[i], t.peak, rule) >= r ? bar : ' ';
      row += barHeight(t.secondHalf[i], t.peak, rule) >= r ? bar : ' ';
    }
    row += "  ";
    rows.push_back(row);
  }
  return rows;
}

// The body below the bar rows.
std::vector<std::string> modelFoot(const records::CallTally& t, bool graphics) {
  // Each line comes to 79 characters while the speed counts fit their five columns; a count of
  // 100000 or more pushes its line wider, which checkLayout allows for.
  std::vector<std::string> lines;
  lines.push_back(graphics ? "  0 \xC0" + std::string(72, '\xC4') + "  " : "  0 " + std::string(73, '-') + "  ");
  std::string hours = "     ";
  for (int i = 0; i <= 23; ++i) {
    hours += ' ';
    hours += std::to_string(i);
    if (i <= 9) hours += ' ';
  }
  lines.push_back(hours + "  ");
  lines.push_back(std::string(24, ' ') + "Time of Day (In 24 Hour Format)" + std::string(24, ' '));
  const auto speed = [&](std::size_t k) { return rightJustified(std::to_string(t.speedCounts[k]), 5); };
  lines.push_back(std::string(9, ' ') + "Baud Rates/# of calls  300 - " + speed(0) + "   1200 - " + speed(1) +
                  "    2400 - " + speed(2) + std::string(5, ' '));
  // One nonzero count among the last three speeds brings in the whole second line, zeros included,
  // so the foot has four or five lines.
  if (t.speedCounts[3] != 0 || t.speedCounts[4] != 0 || t.speedCounts[5] != 0)
    lines.push_back(std::string(31, ' ') + "4800 - " + speed(3) + "   9600 - " + speed(4) + "   19200 - " + speed(5) +
                    std::string(5, ' '));
  return lines;
}

// Half the length is truncated, so a heading of 41 characters is indented 39 - 20 = 19. The sum is
// signed because headings from 80 characters on make it negative, and it is then held at 0.
std::string plainHeading(const std::string& heading) {
  const int indent = 39 - static_cast<int>(heading.size()) / 2;
  return std::string(static_cast<std::size_t>(std::max(indent, 0)), ' ') + heading;
}

// Centres in 79 columns, unlike plainHeading, and pads on the right as well. A heading of 40 gets
// 19 spaces on each side, 78 in all, and the resize adds the last one. The early return for 80 and
// more keeps 79 - size from wrapping.
std::string framedHeading(const std::string& heading) {
  if (heading.size() >= 80) return heading;
  const std::size_t q = (79 - heading.size()) / 2;
  std::string framed = std::string(q, ' ') + heading + std::string(q, ' ');
  framed.resize(79, ' ');
  return framed;
}

// Terminal colour sequences: bright white on blue, bright yellow on blue, and a closing one whose
// final 0 resets the attributes. controlBytesIn accepts an ESC only where one of these three
// begins.
const std::string kWhite = "\x1B[37;44;1m";
const std::string kYellow = "\x1B[33;44;1m";
const std::string kReset = "\x1B[37;44;0m";

// Opens with an empty line, which the colour form lacks; checkScreenGraph expects the same empty
// first row.
std::string plainBulletin(const graph::GraphLines& lines) {
  std::string bytes = "\r\n" + plainHeading(lines.title) + "\r\n" + plainHeading(lines.period) + "\r\n";
  for (const std::string& line : lines.body) bytes += line + "\r\n";
  return bytes;
}

std::string colourBulletin(const graph::GraphLines& lines) {
  std::string bytes =
      kWhite + framedHeading(lines.title) + kReset + "\r\n" + kWhite + framedHeading(lines.period) + kReset + "\r\n";
  for (const std::string& line : lines.body) {
    bytes += kWhite;
    for (char c : line) {
      // The character alone decides, not its place in the graph. With '#' bars the '#' in "Baud
      // Rates/# of calls" is therefore wrapped in yellow too.
      if (c == lines.barChar) {
        bytes += kYellow;
        bytes += c;
        bytes += kWhite;
      } else {
        bytes += c;
      }
    }
    bytes += kReset + "\r\n";
  }
  return bytes;
}

// Control bytes in a bulletin other than CR LF line ends and, when `colour`,
// the ESC of the three prefixes.
std::string controlBytesIn(const std::string& bytes, bool colour) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!isControl(c)) continue;
    // Both bytes of the pair are consumed here; a CR without its LF falls through to the report.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == 27 && colour) {
      // Only the ESC itself needs excusing, since the rest of each prefix is printable and passes
      // on later turns of the loop.
      const std::string_view rest = std::string_view(bytes).substr(i);
      if (rest.starts_with(kWhite) || rest.starts_with(kYellow) || rest.starts_with(kReset)) continue;
    }
    return "control byte " + std::to_string(c) + " at offset " + std::to_string(i);
  }
  return {};
}

// Returns the first difference found, or an empty string. The size check on the body has to come
// before the rows are split off, because the iterators below rely on at least 15 lines.
std::string checkLayout(const graph::GraphLines& lines, const records::CallTally& t, const app::RunOptions& options) {
  // The board name carries its own surrounding spaces, so nothing is added around it: " X " gives
  // "Graph of X Usage: ...", and an empty name leaves one space.
  const std::string title =
      "Graph of" + (options.boardName.empty() ? std::string(" ") : options.boardName) + "Usage: No. of Calls vs Time";
  if (lines.title != title) return "title " + shown(lines.title) + ", expected " + shown(title);
  // The total comes from the speed counts, not from the hours. The two are decoded independently
  // here, so they need not agree.
  std::int64_t total = 0;
  for (std::int64_t c : t.speedCounts) total += c;
  const std::string period =
      "For Period from " + t.firstDate + " to " + t.lastDate + " - Representing " + std::to_string(total) + " Calls";
  if (lines.period != period) return "period " + shown(lines.period) + ", expected " + shown(period);
  const char bar = options.pcGraphics ? '\xDB' : '#';
  if (lines.barChar != bar) return "bar character " + std::to_string(lines.barChar);

  // Fifteen bar rows, the axis, the hours and the caption take indices 0 to 17, so the speed lines
  // are at 18 and 19. Only those may differ from 79 characters, and only when some speed count has
  // six digits or more.
  bool longSpeed = false;
  for (std::int64_t c : t.speedCounts) longSpeed = longSpeed || c >= 100000;
  const bool secondSpeedLine = t.speedCounts[3] != 0 || t.speedCounts[4] != 0 || t.speedCounts[5] != 0;
  if (lines.body.size() != (secondSpeedLine ? 20u : 19u)) return std::to_string(lines.body.size()) + " body lines";
  for (std::size_t k = 0; k < lines.body.size(); ++k) {
    if (lines.body[k].size() != 79 && !(longSpeed && k >= 18))
      return "body line " + std::to_string(k + 1) + " has " + std::to_string(lines.body[k].size()) +
             " characters: " + shown(lines.body[k]);
    for (char c : lines.body[k])
      if (isControl(static_cast<unsigned char>(c))) return "control byte in body line " + std::to_string(k + 1);
  }

  const std::vector<std::string> bars(lines.body.begin(), lines.body.begin() + 15);
  bool barsMatch = false;
  // Up to 2^24 the peak is exact as a float, and no count exceeds the peak, so both divisions give
  // the same scale and the products are exact in double. All four rules then agree and trying the
  // first is enough.
  const bool exactOnly = t.peak <= (1 << 24);
  for (HeightRule rule :
       {HeightRule{true, false}, HeightRule{false, false}, HeightRule{true, true}, HeightRule{false, true}}) {
    // One rule must explain all fifteen rows together; rows matching under different rules do not
    // count as a match.
    if (bars == modelBarRows(t, options.pcGraphics, rule)) barsMatch = true;
    if (exactOnly) break;
  }
  if (!barsMatch) {
    // The message compares with the default rule. That rule was among those tried and failed, so
    // at least one row differs and the loop returns.
    const auto want = modelBarRows(t, options.pcGraphics, HeightRule{});
    for (std::size_t k = 0; k < 15; ++k)
      if (bars[k] != want[k])
        return "bar row " + std::to_string(k + 1) + " " + shown(bars[k]) + ", expected " + shown(want[k]) + " (peak " +
               std::to_string(t.peak) + ")";
  }
  const std::vector<std::string> foot(lines.body.begin() + 15, lines.body.end());
  const std::vector<std::string> wantFoot = modelFoot(t, options.pcGraphics);
  for (std::size_t k = 0; k < foot.size() && k < wantFoot.size(); ++k)
    if (foot[k] != wantFoot[k])
      return "body line " + std::to_string(16 + k) + " " + shown(foot[k]) + ", expected " + shown(wantFoot[k]);
  return {};
}

// Needs a console that held nothing before the graph: row 1 is the empty line, rows 2 and 3 the
// headings, and the body starts at row 4.
std::string checkScreenGraph(const graph::GraphLines& lines, const console::Screen& screen) {
  std::vector<std::string> texts = {"", plainHeading(lines.title), plainHeading(lines.period)};
  texts.insert(texts.end(), lines.body.begin(), lines.body.end());
  for (const std::string& text : texts)
    if (text.size() > 80) return {};  // wraps: rows no longer map to lines
  for (std::size_t k = 0; k < texts.size(); ++k) {
    // A screen row is compared over its full 80 columns, so stray characters right of the text are
    // found as well.
    std::string want = texts[k];
    want.resize(80, ' ');
    const std::string row = console::rowText(screen, static_cast<int>(k + 1));
    if (row != want) return "screen row " + std::to_string(k + 1) + " " + shown(row) + ", expected " + shown(want);
  }
  return {};
}

}  // namespace

// Decodes a case from the bytes, checks the layout on its own, then has writeGraph produce the
// output and compares that with the lines already checked. An empty result means all of it held.
std::string checkGraph(std::string_view bytes, const std::string& directory) {
  Reader in{bytes};
  const unsigned flags = in.byte();
  app::RunOptions options;
  options.pcGraphics = flags & 1;
  // Bits 1 and 2 together select the screen; bit 1 alone selects the colour bulletin. Colour and
  // screen mode are thus not combined, as in the options modelled for the command line.
  options.screenOnly = (flags & 6) == 6;
  options.colourBulletin = (flags & 2) && !options.screenOnly;
  records::CallTally t;
  std::int64_t highest = 0;
  for (std::size_t h = 0; h < 24; ++h) {
    t.firstHalf[h] = countFrom(in);
    t.secondHalf[h] = countFrom(in);
    highest = std::max({highest, t.firstHalf[h], t.secondHalf[h]});
  }
  // Rounds the highest count up to an even number: 7 gives 8, 8 stays 8, and 0 stays 0, which is
  // the case without calls.
  t.peak = (highest + 1) / 2 * 2;
  // With bits 3 to 5 all set the peak may rise by up to 510 above that, so bars that stop short of
  // the top are covered, and even a nonzero peak over empty hours.
  if ((flags >> 3 & 7) == 7) t.peak += 2 * static_cast<std::int64_t>(in.byte());
  for (std::int64_t& c : t.speedCounts) c = countFrom(in);
  t.firstDate = textFrom(in, in.byte() % 9, true);
  t.lastDate = textFrom(in, in.byte() % 9, true);
  if (flags & 0x40) {
    const unsigned length = in.byte() % 64;
    options.boardName = " " + textFrom(in, length, false) + " ";
  }
  options.bulletinName = nameFrom(in);
  const std::string base = directory + "/" + options.bulletinName;
  // Keeps the bare bulletin name for comparing with directory listings, while options gets the
  // path that writeGraph is to write to.
  const app::RunOptions given = options;
  options.bulletinName = base;

  // A file left from earlier would be taken for output of this run.
  if (!listDirectory(directory).empty()) return "directory " + directory + " is not empty";

  std::optional<graph::GraphLines> lines;
  try {
    // Refusing is right only for peak 0, with exactly this kind and message. Past the check on
    // peak 0 below, a nonzero peak therefore means that lines holds a layout.
    lines = graph::layoutGraph(t, app::graphSettings(options));
  } catch (const base::Failure& failure) {
    if (t.peak != 0 || failure.kind != base::FailureKind::noCalls ||
        std::string(failure.what()) != "No calls found in CALLERS.LOG")
      return "layout failed: " + describeFailure(failure);
  } catch (const std::exception& e) {
    return std::string("layout threw: ") + e.what();
  }
  if (t.peak == 0 && lines) return "a tally without calls was laid out";
  if (lines)
    if (std::string broken = checkLayout(*lines, t, given); !broken.empty()) return broken;

  console::Console console;
  bool failed = false;
  try {
    app::writeGraph(t, app::graphSettings(options), console);
  } catch (const base::Failure& failure) {
    failed = true;
    const std::string message = failure.what();
    // The limit is 255 bytes for one file name, suffix included, so a name of 251 still fits with
    // ".BBS" and one of 252 does not. Screen mode creates no file and has no such limit.
    const bool nameTooLong = given.bulletinName.size() + 4 > 255 && !options.screenOnly;
    if (t.peak == 0 && !nameTooLong) {
      if (failure.kind != base::FailureKind::noCalls || message != "No calls found in CALLERS.LOG")
        return "writing a graph without calls: " + describeFailure(failure);
    } else if (nameTooLong) {
      // A name too long must fail as an I/O error even when the tally has no calls, so that error
      // is expected ahead of the one for no calls.
      if (failure.kind != base::FailureKind::ioError || !message.starts_with("Cannot create " + base + ".BBS: "))
        return "writing to a name too long: " + describeFailure(failure);
    } else {
      return "writing the graph failed: " + describeFailure(failure);
    }
  } catch (const std::exception& e) {
    emptyDirectory(directory);
    return std::string("writeGraph threw: ") + e.what();
  }

  const std::vector<std::string> names = listDirectory(directory);
  std::string broken;
  // A failed write must leave no file, not even a partial one, and screen mode must not create
  // any.
  if (failed || options.screenOnly) {
    if (!names.empty()) broken = "files left behind: " + joined(names);
    if (!failed && broken.empty()) broken = checkScreenGraph(*lines, console.screen);
  } else if (!lines) {
    broken = "a graph without calls was written";
  } else {
    std::vector<std::string> want = {given.bulletinName + ".BBS"};
    if (options.colourBulletin) want.push_back(given.bulletinName + ".CLR");
    std::sort(want.begin(), want.end());
    if (names != want) {
      broken = "files " + joined(names) + "instead of " + joined(want);
    } else {
      const std::string plain = readFile(base + ".BBS");
      // Control bytes are looked for before the full comparison, so the message gives the byte and
      // its offset instead of only saying that the file differs.
      if (std::string control = controlBytesIn(plain, false); !control.empty()) {
        broken = ".BBS: " + control;
      } else if (plain != plainBulletin(*lines)) {
        broken = ".BBS differs from its lines: " + shown(plain, 400);
      } else if (options.colourBulletin) {
        const std::string colour = readFile(base + ".CLR");
        if (std::string control = controlBytesIn(colour, true); !control.empty()) {
          broken = ".CLR: " + control;
        } else if (colour != colourBulletin(*lines)) {
          broken = ".CLR differs from its lines: " + shown(colour, 400);
        }
      }
    }
  }
  // The next call on this directory begins by requiring it to be empty.
  emptyDirectory(directory);
  return broken;
}

}  // namespace fuzz
