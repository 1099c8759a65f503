// The week bulletin against a model of its grid, its shade steps and its
// colour copy.
#include "fuzz/checks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/failure.h"
#include "fuzz/check_support.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "graph/week_bulletin.h"
#include "graph/week_layout.h"
#include "records/call_date.h"
#include "records/hour_tally.h"

namespace fuzz {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A half hour's count: mostly the sizes a board reaches, now and then one
// near the largest a count can be.
std::int64_t cellFrom(Reader& in) {
  // One byte in sixteen leaves the remainder 15 and takes this path. Shifting the eight bytes
  // right by one keeps the value within 63 bits, so the cast cannot give a negative count.
  if (in.byte() % 16 == 15) return static_cast<std::int64_t>(in.bytes(8) >> 1);
  return countFrom(in);
}

// The nice steps written out as decimal text, from 2 up to `limit`: 2 to 9,
// then 10, 20, 25 and 50 followed by zeros.
std::vector<std::int64_t> niceSteps(std::int64_t limit) {
  std::vector<std::int64_t> steps;
  for (std::int64_t s = 2; s <= 9 && s <= limit; ++s) steps.push_back(s);
  // With up to 17 zeros behind a two-digit head the longest text has 19 digits, and the largest,
  // 50 with 17 zeros, still fits in a signed 64-bit count.
  for (std::string zeros; zeros.size() < 18; zeros += '0') {
    for (const char* head : {"10", "20", "25", "50"}) {
      const std::string text = head + zeros;
      if (text.size() > 19) continue;
      const unsigned long long value = std::stoull(text);
      // The comparison is unsigned, so `limit` must not be negative: it would turn into a huge
      // value and let every step through.
      if (value <= static_cast<unsigned long long>(limit)) steps.push_back(static_cast<std::int64_t>(value));
    }
  }
  // ShadeModel needs ascending order, because it settles a tie by keeping the first step it meets.
  std::sort(steps.begin(), steps.end());
  return steps;
}

// The model's shade (0 to 3, -1 for none) of `count` against the busiest.
struct ShadeModel {
  // For a busiest count of 20 the target is 21 and the steps run up to 6; 4 * 5 = 20 is nearest,
  // so the step is 5 and the shades begin at 1, 5, 10 and 15. For 21 the steps 5 and 6 both miss
  // 22 by 2, and 5 wins.
  std::int64_t busiest;
  std::int64_t step = 0;  // 0: one count per shade

  explicit ShadeModel(std::int64_t b) : busiest(b) {
    if (b <= 5) return;
    // The nice step nearest to (b + 1) / 4, the smaller on a tie, at most b / 3:
    // compared as |4s - (b + 1)| in unsigned arithmetic.
    const auto target = static_cast<unsigned long long>(b) + 1;
    unsigned long long bestDistance = ~0ULL;
    // The cap of b / 3 keeps 3 * step at or below the busiest count, so that count gets the
    // darkest shade: with b = 6 the step is 2 and 6 reaches shade 3. It also keeps 4 * s within
    // unsigned 64 bits.
    for (std::int64_t s : niceSteps(b / 3)) {
      const unsigned long long four = 4ULL * static_cast<unsigned long long>(s);
      const unsigned long long distance = four > target ? four - target : target - four;
      if (distance < bestDistance) {
        bestDistance = distance;
        step = s;
      }
    }
  }

  int shade(std::int64_t count) const {
    if (count <= 0) return -1;
    // Without a step the shades count down from the busiest, and whatever lies more than three
    // below it shares shade 0. With a busiest count of 5, the counts 5, 4, 3, 2, 1 give 3, 2, 1,
    // 0, 0; with 2, the counts 2 and 1 give 3 and 2.
    if (step == 0) return static_cast<int>(std::max<std::int64_t>(0, 3 - (busiest - count)));
    if (count < step) return 0;
    if (count < 2 * step) return 1;
    if (count < 3 * step) return 2;
    return 3;
  }
};

// Adds two counts and stops at the largest one. Neither may be negative; then the unsigned sum is
// at most twice kMax, which does not wrap, and the comparison sees the true total.
std::int64_t cappedSum(std::int64_t a, std::int64_t b) {
  const auto sum = static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b);
  return sum > static_cast<unsigned long long>(kMax) ? kMax : static_cast<std::int64_t>(sum);
}

// The colour copy's line without its escape sequences, checking on the way
// that each non-space character stands in the colour its mark asks for.
std::string uncoloured(const std::string& line, const std::string& marks, std::string& broken) {
  std::string plain;
  std::string current;
  const std::array<std::string, 2> known = {graph::kWeekWhite, graph::kReset};
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1B') {
      const std::size_t end = line.find('m', i);
      if (end == std::string::npos) {
        broken = "an escape sequence without its end";
        return plain;
      }
      current = line.substr(i, end + 1 - i);
      const bool isKnown =
          std::find(known.begin(), known.end(), current) != known.end() ||
          std::find(graph::kShadeColours.begin(), graph::kShadeColours.end(), current) != graph::kShadeColours.end();
      // Reading goes on after an unknown colour, so the caller still gets the whole text; only an
      // escape sequence without its end stops the walk early.
      if (!isKnown) broken = "an unknown colour " + shown(current);
      i = end + 1;
      continue;
    }
    // Marks are counted in visible characters, so the position comes from the text gathered so far
    // and not from `i`, which also counts the escape bytes.
    const std::size_t at = plain.size();
    if (line[i] != ' ' && at < marks.size()) {
      const char mark = marks[at];
      // The marks '1' to '4' pick shade colours 0 to 3, and any other mark asks for White.
      // `current` starts empty, so a character ahead of the first escape sequence is reported too.
      const std::string& wanted =
          mark >= '1' && mark <= '4' ? graph::kShadeColours[static_cast<std::size_t>(mark - '1')] : graph::kWeekWhite;
      if (current != wanted && broken.empty())
        broken = "character " + std::to_string(at + 1) + " in " + shown(current) + " instead of " + shown(wanted);
    }
    plain += line[i++];
  }
  return plain;
}

}  // namespace

// Builds a tally and settings from the bytes, lays the week out and compares the result with the
// model. It returns an empty string when everything agrees, otherwise a text naming the first
// difference. The order of the reads decides what each byte means, so moving one changes the case
// that a saved input stands for.
std::string checkWeek(std::string_view bytes) {
  Reader in{bytes};
  records::HourTally t;
  // Density 0 leaves every cell empty, 1 fills about a quarter, 2 about half, and 3 fills all of
  // them without spending a byte on the choice.
  const unsigned density = in.byte() % 4;  // how many cells hold calls
  for (auto& row : t.weekdays)
    for (auto& cell : row)
      if (density == 3 || in.byte() % 4 < density) cell = cellFrom(in);
  t.undated = countFrom(in);
  // The first day lies up to 65535 days, about 179 years, after the start of 1980, and the last
  // one 0 to 255 days later, so the period never runs backwards.
  const long first = records::dayNumber({1980, 1, 1}) + static_cast<long>(in.bytes(2));
  t.earliest = records::dateOfDayNumber(first);
  t.latest = records::dateOfDayNumber(first + static_cast<long>(in.byte()));
  graph::GraphSettings settings;
  settings.pcGraphics = in.byte() % 2 == 0;
  const std::size_t boardLength = in.byte() % 60;
  // A name gets one space on each side, the form GraphSettings describes; length 0 leaves it
  // empty, which stands for no name.
  if (boardLength > 0) {
    settings.boardName = textFrom(in, boardLength, true);
    settings.boardName.insert(settings.boardName.begin(), ' ');
    settings.boardName += ' ';
  }

  std::int64_t busiest = 0;
  std::int64_t dated = 0;
  for (const auto& row : t.weekdays)
    for (std::int64_t cell : row) {
      busiest = std::max(busiest, cell);
      // The sum is capped because several cells may hold counts near the largest; the period line
      // must show this same capped total.
      dated = cappedSum(dated, cell);
    }

  graph::WeekLines lines;
  try {
    lines = graph::layoutWeek(t, settings);
  } catch (const base::Failure& failure) {
    // Only dated calls can draw a week: with every cell at zero the layout has to fail with
    // noCalls, even if there are undated calls. Any other failure is a finding.
    if (busiest == 0 && failure.kind == base::FailureKind::noCalls) return "";
    return "unexpected " + describeFailure(failure);
  }
  if (busiest == 0) return "a week without a dated call was drawn";

  // Undated calls add one line to the body.
  const std::size_t wantLines = t.undated > 0 ? 15 : 14;
  if (lines.body.size() != wantLines || lines.shades.size() != wantLines)
    return "body of " + std::to_string(lines.body.size()) + " lines";
  if (lines.period != "For Period from " + records::fieldText(t.earliest) + " to " + records::fieldText(t.latest) +
                          " - Representing " + std::to_string(dated) + " Calls")
    return "period " + shown(lines.period);
  for (std::size_t i = 0; i < wantLines; ++i) {
    if (lines.shades[i].size() != lines.body[i].size()) return "marks of line " + std::to_string(i) + " not its length";
    if (lines.body[i].size() != 79 && i != 12) return "line " + std::to_string(i) + " not 79 characters";
    for (char c : lines.body[i])
      if (isControl(static_cast<unsigned char>(c))) return "a control byte in line " + std::to_string(i);
  }

  // The grid against the model.
  const ShadeModel model(busiest);
  const std::string glyphs = settings.pcGraphics ? "\xB0\xB1\xB2\xDB" : ".:+#";
  const char* labels[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
  for (std::size_t day = 0; day < 7; ++day) {
    const std::string& row = lines.body[1 + day];
    const std::string& marks = lines.shades[1 + day];
    // A row is the two-letter day, a separator, 24 hours of two glyphs and a space, and the total
    // in four columns: 2 + 1 + 72 + 4 = 79 characters.
    std::string want = std::string(labels[day]) + (settings.pcGraphics ? "\xB3" : "!");
    std::string wantMarks = "000";
    std::int64_t total = 0;
    for (std::size_t slot = 0; slot < 48; ++slot) {
      const std::int64_t count = t.weekdays[day][slot];
      total = cappedSum(total, count);
      const int shade = model.shade(count);
      want += shade < 0 ? ' ' : glyphs[static_cast<std::size_t>(shade)];
      // The mark is the shade plus one as a digit, '0' where there is no call. `uncoloured` turns
      // the same digits back into colours.
      wantMarks += shade < 0 ? '0' : static_cast<char>('1' + shade);
      if (slot % 2 == 1) {
        want += ' ';
        wantMarks += '0';
      }
    }
    const std::string label = graph::rowLabel(total);
    // A total's label is set right in four columns. The subtraction is bounded by four, so a
    // longer label gets no padding instead of a wrapped, enormous count.
    want += std::string(4 - std::min<std::size_t>(4, label.size()), ' ') + label;
    wantMarks += std::string(label.size() < 4 ? 4 : label.size(), '0');
    if (row != want) return "row " + std::string(labels[day]) + " " + shown(row) + " instead of " + shown(want);
    if (marks != wantMarks) return "marks of row " + std::string(labels[day]);
  }

  // The legend: every shade the model gives a count appears with its range.
  const std::string& legend = lines.body[12];
  // Works out the lowest and highest count of each shade; `low` stays 0 for a shade that no count
  // reaches, and the legend need not show it.
  for (int k = 0; k < 4; ++k) {
    std::int64_t low = 0;
    std::int64_t high = 0;
    // The model has no step only up to a busiest count of 5, so trying every count is cheap. With
    // 2 the shades 0 and 1 stay unused; with 5 shade 0 covers 1-2.
    if (model.step == 0) {
      for (std::int64_t c = 1; c <= busiest; ++c)
        if (model.shade(c) == k) {
          if (low == 0) low = c;
          high = c;
        }
    } else {
      // The lowest shade starts at 1 instead of 0, and the darkest ends at the busiest count. With
      // step 5 and busiest 20 the ranges are 1-4, 5-9, 10-14 and 15-20.
      low = k == 0 ? 1 : k * model.step;
      high = k == 3 ? busiest : (k + 1) * model.step - 1;
      if (low > high) low = 0;
    }
    if (low == 0) continue;
    const std::string entry = std::string(1, glyphs[static_cast<std::size_t>(k)]) + " " + std::to_string(low) +
                              (high != low ? "-" + std::to_string(high) : std::string());
    if (legend.find(entry) == std::string::npos) return "legend " + shown(legend) + " without " + shown(entry);
  }

  // The two copies: CR LF lines, the colour copy's characters those of the plain one.
  const std::string plain = graph::plainWeekBytes(lines);
  const std::string colour = graph::colourWeekBytes(lines);
  std::size_t plainLines = 0;
  for (std::size_t at = 0; (at = plain.find("\r\n", at)) != std::string::npos; at += 2) ++plainLines;
  // The three lines beyond the body are an opening empty line and two headings; the colour copy
  // has no empty line, hence the 2 in the loop below.
  if (plainLines != wantLines + 3) return "plain copy of " + std::to_string(plainLines) + " lines";
  std::size_t start = 0;
  for (std::size_t i = 0; i < wantLines + 2; ++i) {
    const std::size_t end = colour.find("\r\n", start);
    if (end == std::string::npos) return "colour copy ends early";
    const std::string line = colour.substr(start, end - start);
    start = end + 2;
    // The two heading lines are only stepped over; their text is not compared here.
    if (i < 2) continue;
    std::string broken;
    const std::string text = uncoloured(line, lines.shades[i - 2], broken);
    if (!broken.empty()) return "colour line " + std::to_string(i) + ": " + broken;
    if (text != lines.body[i - 2]) return "colour line " + std::to_string(i) + " shows other characters";
    if (line.compare(0, graph::kWeekWhite.size(), graph::kWeekWhite) != 0 ||
        line.compare(line.size() - graph::kReset.size(), graph::kReset.size(), graph::kReset) != 0)
      return "colour line " + std::to_string(i) + " not framed by White and Reset";
  }
  // After the last expected line `start` must stand exactly at the end, so stray bytes without a
  // line end are caught as well.
  if (start != colour.size()) return "colour copy has more lines";
  return "";
}

}  // namespace fuzz
