/*
 * Runs one fuzz input through the log tally, the record reader, the number reader, the option
 * rules, the graph writer or the renderer, and compares the outcome with a model kept here or with
 * a second path through the program. The functions outside the unnamed namespaces are the entry
 * points: they return an empty string when everything agrees and otherwise a message saying what
 * did not. Structured inputs are decoded through Reader in a fixed order, so moving one read
 * changes the meaning of all later bytes. The tally model relies on tally::numericValue, which has
 * its own check. checkGraph needs an empty directory.
 */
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

#include "base/failure.h"
#include "app/options.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/frame.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "tally/call_date.h"
#include "tally/call_tally.h"
#include "tally/callers_log_reader.h"
#include "tally/hour_tally.h"
#include "tally/numeric_value.h"
#include "tally/tally_testing.h"

namespace fuzz {

namespace {

using tally::NumberStatus;

// Bytes shown in a message: printable ASCII as it is, the rest as \xNN, cut
// after `limit` bytes.
std::string shown(std::string_view bytes, std::size_t limit = 160) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Quotes and backslashes are escaped too, so the two enclosing quotes are the only bare ones.
    // The bytes 41 22 0A show as A\x22\x0A between quotes.
    if (c >= 32 && c < 127 && c != '\\' && c != '"') {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  text += "\"";
  // The limit counts input bytes, not characters of the message: with a limit of 160, an input of
  // 200 bytes shows its first 160 and then "... (200 bytes)".
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

bool isControl(unsigned char c) { return c < 32 || c == 127; }

// A byte a date keeps as '?': the C0 and C1 control ranges and 127.
bool isDateControl(unsigned char c) { return isControl(c) || (c >= 128 && c <= 159); }

const char* kindName(base::FailureKind kind) {
  switch (kind) {
    case base::FailureKind::fileNotFound: return "fileNotFound";
    case base::FailureKind::divisionByZero: return "divisionByZero";
    case base::FailureKind::overflow: return "overflow";
    case base::FailureKind::typeMismatch: return "typeMismatch";
    case base::FailureKind::invalidArgument: return "invalidArgument";
    case base::FailureKind::ioError: return "ioError";
    case base::FailureKind::usage: return "usage";
  }
  // Reached by a value outside the listed kinds. As the switch has no default label, a compiler
  // can warn when a kind is added to the enum and not here.
  return "unknown kind";
}

std::string describeFailure(const base::Failure& failure) {
  return std::string(kindName(failure.kind)) + " " + shown(failure.what());
}

// ---------------------------------------------------------------------------
// The tally: an independent model of the log format.

constexpr std::size_t kLongestLine = 32767;

// What the model expects of a log. ambiguous is looked at before failed; when either is set, tally
// holds just what was counted up to that point and is not compared. kind and message mean
// something only together with failed.
struct TallyOutcome {
  bool ambiguous = false;  // the format leaves the outcome open: compare invariants only
  bool failed = false;
  base::FailureKind kind = base::FailureKind::ioError;
  std::string message;
  tally::CallTally tally;
};

// Expects a status other than ok: whatever is not an overflow is put down as a type mismatch. The
// text must match the program's message word for word, because checkOneTally compares both.
void failOnNumber(TallyOutcome& out, NumberStatus status, long lineNumber) {
  out.failed = true;
  const std::string where = "CALLERS.LOG line " + std::to_string(lineNumber);
  if (status == NumberStatus::overflow) {
    out.kind = base::FailureKind::overflow;
    out.message = where + ": number out of range";
  } else {
    out.kind = base::FailureKind::typeMismatch;
    out.message = where + ": type mismatch in a number";
  }
}

std::string fieldOf(const std::string& line, std::size_t start, std::size_t length) {
  // A field beyond the end of the line is empty, and one the line cuts short is returned as far as
  // it goes. The test comes first because substr throws when its start lies past the end.
  if (start >= line.size()) return {};
  return line.substr(start, length);
}

// A double stored in single precision, without relying on an out-of-range
// conversion.
float single(double value) {
  // The largest float is about 3.4028e38, and converting a double beyond the float range is
  // undefined in C++. The bounds lie slightly inside it, so a few values become infinite early;
  // that changes nothing here, as the results are only held against 0, 23 and 30.
  if (value > 3.4e38) return HUGE_VALF;
  if (value < -3.4e38) return -HUGE_VALF;
  return static_cast<float>(value);
}

// Counts one line; false when the model stops (a failure or an open outcome).
bool countLine(const std::string& line, long lineNumber, TallyOutcome& out) {
  const std::size_t p = line.find("called at ");
  if (p == std::string::npos) return true;
  // "called at " has 10 characters, so the time takes p + 10 to p + 14, the date p + 19 to p + 26
  // and the speed p + 31 to p + 35. In 14:05 the hour is characters 0 and 1 and the minute 3 and
  // 4; the character between them is not looked at.
  const std::string time = fieldOf(line, p + 10, 5);
  const std::string hourText = time.substr(0, 2);
  const std::string minuteText = time.size() > 3 ? time.substr(3, 2) : std::string();
  const std::string speedText = fieldOf(line, p + 31, 5);

  const tally::NumericValue hour = tally::numericValue(hourText);
  // The order of the tests is part of the model: hour, then minute, then speed. When several
  // fields are bad, the first one in this order decides the failure kind and message that are
  // expected.
  if (hour.status != NumberStatus::ok) {
    failOnNumber(out, hour.status, lineNumber);
    return false;
  }
  // In the default rounding mode nearbyint takes a half to the even neighbour: 22.5 counts as hour
  // 22, while 23.5 becomes 24 and is out of range. The range test also keeps the slot index h,
  // formed further down, within the 24 slots.
  const float rounded = std::nearbyint(single(hour.value));
  const bool hourInRange = rounded >= 0.0f && rounded <= 23.0f;
  const tally::NumericValue minute = tally::numericValue(minuteText);
  const tally::NumericValue speed = tally::numericValue(speedText);
  if (!hourInRange) {
    // The record is skipped; whether its other fields are still read (and
    // can fail) is open.
    if (minute.status != NumberStatus::ok || speed.status != NumberStatus::ok) {
      out.ambiguous = true;
      return false;
    }
    return true;
  }
  if (minute.status != NumberStatus::ok) {
    failOnNumber(out, minute.status, lineNumber);
    return false;
  }
  std::string date = fieldOf(line, p + 19, 8);
  for (char& c : date)
    if (isDateControl(static_cast<unsigned char>(c))) c = '?';
  tally::CallTally& t = out.tally;
  // An empty firstDate stands for "none yet". A counted line too short to hold a date therefore
  // leaves it to a later call to supply the first date, whereas lastDate is overwritten by each
  // call, even with an empty text.
  if (t.firstDate.empty()) t.firstDate = date;
  t.lastDate = date;
  if (speed.status != NumberStatus::ok) {
    failOnNumber(out, speed.status, lineNumber);
    return false;
  }
  // A speed that equals no entry of the table raises no speed count, but the call still goes into
  // its time slot. This is why tallyInvariants accepts fewer calls at known speeds than calls in
  // the slots.
  for (std::size_t k = 0; k < tally::kSpeeds.size(); ++k) {
    if (speed.value == tally::kSpeeds[k]) {
      ++t.speedCounts[k];
      break;
    }
  }
  const auto h = static_cast<std::size_t>(rounded);
  // The minute has no range test: 75 falls into the second half hour and a negative value into the
  // first.
  if (single(minute.value) < 30.0f) {
    ++t.firstHalf[h];
  } else {
    ++t.secondHalf[h];
  }
  // The peak moves only when a slot passes it, and then to one more than that slot. A slot growing
  // 1, 2, 3 gives the peaks 2, 2, 4, so the peak stays even and is the smallest even number not
  // below the highest slot.
  if (t.firstHalf[h] > t.peak) t.peak = t.firstHalf[h] + 1;
  if (t.secondHalf[h] > t.peak) t.peak = t.secondHalf[h] + 1;
  return true;
}

// Lines end at CR, CR LF or LF; NUL bytes are dropped; Ctrl-Z ends the log.
TallyOutcome modelTally(std::string_view bytes) {
  TallyOutcome out;
  std::size_t i = 0;
  long lineNumber = 0;
  std::string line;
  // The inner loop leaves a Ctrl-Z unread, so this test sees it and ends the outer loop too.
  // Characters in front of it on the same line still form a line and are counted.
  while (i < bytes.size() && bytes[i] != '\x1A') {
    line.clear();
    ++lineNumber;
    while (i < bytes.size()) {
      const char c = bytes[i];
      if (c == '\x1A') break;
      ++i;
      if (c == '\0') continue;
      if (c == '\n') break;
      if (c == '\r') {
        // An LF is taken together with the CR only when it follows directly. In CR NUL LF the LF
        // is met on the next pass and ends an empty line of its own, which raises the later line
        // numbers by one; checkOneTally allows for that.
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      line += c;
      // NUL bytes were dropped above and do not count towards the length. A line of 32767
      // characters passes; one more ends the model before countLine sees the line, even if its
      // first part holds a valid call.
      if (line.size() > kLongestLine) {
        out.failed = true;
        out.kind = base::FailureKind::invalidArgument;
        out.message = "CALLERS.LOG line " + std::to_string(lineNumber) +
                      " is longer than 32767 characters";
        return out;
      }
    }
    if (!countLine(line, lineNumber, out)) return out;
  }
  return out;
}

std::string compareTallies(const tally::CallTally& got, const tally::CallTally& want) {
  // Collects all differences instead of stopping at the first, each with the value found before
  // the value expected. An empty result means that the two tallies are equal.
  std::ostringstream diff;
  for (std::size_t h = 0; h < 24; ++h) {
    if (got.firstHalf[h] != want.firstHalf[h])
      diff << "firstHalf[" << h << "] " << got.firstHalf[h] << " != " << want.firstHalf[h] << "; ";
    if (got.secondHalf[h] != want.secondHalf[h])
      diff << "secondHalf[" << h << "] " << got.secondHalf[h] << " != " << want.secondHalf[h]
           << "; ";
  }
  for (std::size_t k = 0; k < 6; ++k)
    if (got.speedCounts[k] != want.speedCounts[k])
      diff << "speedCounts[" << k << "] " << got.speedCounts[k] << " != " << want.speedCounts[k]
           << "; ";
  if (got.peak != want.peak) diff << "peak " << got.peak << " != " << want.peak << "; ";
  if (got.firstDate != want.firstDate)
    diff << "firstDate " << shown(got.firstDate) << " != " << shown(want.firstDate) << "; ";
  if (got.lastDate != want.lastDate)
    diff << "lastDate " << shown(got.lastDate) << " != " << shown(want.lastDate) << "; ";
  return diff.str();
}

// What holds for every tally, whatever the log.
std::string tallyInvariants(const tally::CallTally& t) {
  std::int64_t highest = 0, slotSum = 0, speedSum = 0;
  for (std::size_t h = 0; h < 24; ++h) {
    if (t.firstHalf[h] < 0 || t.secondHalf[h] < 0) return "negative slot count";
    highest = std::max({highest, t.firstHalf[h], t.secondHalf[h]});
    slotSum += t.firstHalf[h] + t.secondHalf[h];
  }
  for (std::int64_t c : t.speedCounts) {
    if (c < 0) return "negative speed count";
    speedSum += c;
  }
  if (speedSum > slotSum) return "more calls at known speeds than calls in the slots";
  if (t.peak % 2 != 0) return "odd peak " + std::to_string(t.peak);
  // Together with the test for an even peak, a highest slot of 3 leaves only 4, while a highest
  // slot of 4 allows 4 or 6. The comparison with the model settles which it must be; this looser
  // bound still applies when the model is ambiguous.
  if (t.peak < highest || t.peak > highest + 2)
    return "peak " + std::to_string(t.peak) + " against highest slot " + std::to_string(highest);
  if ((t.peak == 0) != (slotSum == 0)) return "peak 0 does not match no call";
  for (const std::string* date : {&t.firstDate, &t.lastDate}) {
    if (date->size() > 8) return "date longer than 8 bytes: " + shown(*date);
    for (char c : *date)
      if (isDateControl(static_cast<unsigned char>(c))) return "control byte in a date: " + shown(*date);
  }
  if (slotSum == 0 && (!t.firstDate.empty() || !t.lastDate.empty()))
    return "a date without a counted call";
  return {};
}

// The progress line of the last counted call stands on row 13, yellow on blue.
std::string progressLineInvariant(const tally::CallTally& t, const console::Screen& screen) {
  if (t.peak == 0) return {};
  const std::string text = "Processing records for " + t.lastDate;
  // The fixed words take 23 characters, so a date of 8 bytes makes 31 and the text starts in
  // column 40 - 15 = 25. Columns count from 1 and string offsets from 0, hence column - 1 in the
  // comparison.
  const int column = 40 - static_cast<int>(text.size()) / 2;
  const std::string row = console::rowText(screen, 13);
  if (row.compare(static_cast<std::size_t>(column - 1), text.size(), text) != 0)
    return "row 13 reads " + shown(row) + ", not " + shown(text) + " from column " +
           std::to_string(column);
  for (int c = column; c < column + static_cast<int>(text.size()); ++c) {
    const console::Cell& cell = console::cellAt(screen, 13, c);
    if (cell.fg != 14 || cell.bg != 1)
      return "progress line not yellow on blue in column " + std::to_string(c);
  }
  return {};
}

// ---------------------------------------------------------------------------
// The numeric value: a model of plain digit strings.

struct ModelNumber {
  NumberStatus status = NumberStatus::ok;
  double value = 0;
  // Digits from the first one that is not zero: 007 has 1, and 0 has none. checkNumericValue uses
  // it to choose between an exact and an approximate comparison.
  std::size_t significantDigits = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, an optional sign directly before the first digit, digits
// with blanks among them, then the end, a type mark right after a digit, or a
// character that cannot continue a number. Anything else is not modelled.
std::optional<ModelNumber> modelPlainNumber(std::string_view text) {
  // No result means that the model makes no statement, and the caller then skips the comparison.
  // The limit also keeps the value below 10^255, well inside the range of a double, so strtod
  // below cannot return infinity.
  if (text.size() > 255) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  }
  std::string digits;
  bool blankAfterLastDigit = false;
  // Blanks among the digits are passed over, so "1 2" is read as 12. Each digit resets the flag,
  // which at the end tells only whether a blank stands between the last digit and whatever
  // follows.
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      digits += text[i];
      blankAfterLastDigit = false;
    } else if (isBlank(text[i])) {
      blankAfterLastDigit = true;
    } else {
      break;
    }
  }
  ModelNumber model;
  if (digits.empty()) {
    if (i < text.size() || negative) return std::nullopt;
    return model;  // blanks only: 0
  }
  model.value = std::strtod(digits.c_str(), nullptr);
  if (negative) model.value = -model.value;
  const std::size_t firstSignificant = digits.find_first_not_of('0');
  model.significantDigits =
      firstSignificant == std::string::npos ? 0 : digits.size() - firstSignificant;
  if (i == text.size()) return model;
  const char next = text[i];
  const bool mark = next == '#' || next == '!' || next == '%' || next == '&';
  // For text such as "12 #" the model leaves open whether the mark still belongs to the number.
  if (mark && blankAfterLastDigit) return std::nullopt;
  // The % mark limits the value to a signed 16-bit integer: "32767%" and "-32768%" are accepted,
  // "32768%" is a type mismatch.
  if (next == '%') {
    if (model.value < -32768 || model.value > 32767) model.status = NumberStatus::typeMismatch;
    return model;
  }
  if (mark) return model;
  // A point or an exponent letter could carry the number on, which this model does not compute.
  // Other characters simply end it, so "12A" is 12.
  if (next == '.' || next == 'E' || next == 'e' || next == 'D' || next == 'd')
    return std::nullopt;
  return model;
}

const char* statusName(NumberStatus status) {
  switch (status) {
    case NumberStatus::ok: return "ok";
    case NumberStatus::overflow: return "overflow";
    case NumberStatus::typeMismatch: return "typeMismatch";
  }
  return "unknown status";
}

std::string describeNumber(const tally::NumericValue& v) {
  std::ostringstream text;
  // Seventeen significant digits tell two different doubles apart, so a message does not print the
  // same number for values that compared as unequal.
  text.precision(17);
  text << statusName(v.status) << " " << v.value;
  return text.str();
}

bool sameNumber(const tally::NumericValue& a, const tally::NumericValue& b) {
  // The value counts only when the status is ok; two overflows are the same whatever value they
  // carry.
  return a.status == b.status && (a.status != NumberStatus::ok || a.value == b.value);
}

// ---------------------------------------------------------------------------
// The options: a model of the command-line rules.

std::string modelCommandLine(std::string_view tail) {
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  std::string line;
  // The text ends at the first CR or NUL, and only a to z are changed, so bytes from 128 up pass
  // as they are. Applied to its own result the function changes nothing; checkOptions asks the
  // same of the program.
  for (; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    char c = tail[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    line += c;
  }
  return line;
}

// Only spaces are taken off; a tab at either end stays part of the name.
std::string modelTrim(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Positions count from 1; 0 when the text does not occur.
std::size_t positionOf(const std::string& line, const char* text) {
  const std::size_t at = line.find(text);
  return at == std::string::npos ? 0 : at + 1;
}

std::optional<app::RunOptions> modelOptions(const std::string& line) {
  const std::size_t b = positionOf(line, "/B");
  const std::size_t n = positionOf(line, "/N");
  const std::size_t s = positionOf(line, "/S");
  // A switch counts wherever its first occurrence stands in the line, which must already be in
  // upper case as modelCommandLine leaves it. With neither /B nor /S there are no options to run
  // with, and checkOptions calls this outcome the usage panel.
  if (b == 0 && s == 0) return std::nullopt;
  app::RunOptions options;
  options.pcGraphics = positionOf(line, "/P") != 0;
  options.screenOnly = s != 0;
  if (b != 0) {
    // start and end count from 1 like b, while find and substr count from 0. For "/BMAIN /C" b is
    // 1, start is 3, the slash is found at offset 7 and end is 8, so five characters from offset 2
    // are taken and trimmed to MAIN. Without a further slash the name runs to the end of the line.
    const std::size_t start = b + 2;
    const std::size_t slash = line.find('/', start - 1);
    const std::size_t end = slash == std::string::npos ? line.size() + 1 : slash + 1;
    options.bulletinName = modelTrim(line.substr(start - 1, end - start));
  }
  if (n != 0) {
    std::string text = line.substr(n + 1);
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) text.erase(slash);
    // The two spaces are added even around an empty name, so /N alone gives two spaces, while an
    // empty string stands for no /N at all. The title places this text directly between "Graph of"
    // and "Usage", which is why the frame belongs to the name.
    options.boardName = " " + modelTrim(text) + " ";
  }
  options.colourBulletin = positionOf(line, "/C") != 0 && s == 0;
  return options;
}

// ---------------------------------------------------------------------------
// The graph: a model of the layout and of both bulletins.

struct Reader {
  // A view of the bytes not read yet, so the input must outlive the Reader. Copying a Reader
  // copies its position, which checkRender uses to read the same bytes twice.
  std::string_view rest;
  unsigned byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::uint64_t bytes(int n) {
    std::uint64_t value = 0;
    // The first byte read becomes the highest: 01 02 gives 258. When the input ends in the middle,
    // zeros fill the low bytes.
    for (int k = 0; k < n; ++k) value = value << 8 | byte();
    return value;
  }
};

// Counts of every size a board could reach, zeros most often; below 10^12 so
// that every label has a form.
std::int64_t countFrom(Reader& in) {
  constexpr std::uint64_t kLimit = 999'999'999'990ULL;
  // Selector values 0, 1 and 2 go to the default, so a used-up input yields counts of 0. Five
  // bytes reach 2^40 - 1, about 1.0995 * 10^12, and are the form that needs the limit; four bytes
  // stay below it anyway.
  switch (in.byte() % 8) {
    case 3: return in.byte() % 4;
    case 4: return in.byte();
    case 5: return static_cast<std::int64_t>(in.bytes(2));
    case 6: return static_cast<std::int64_t>(in.bytes(4) % kLimit);
    case 7: return static_cast<std::int64_t>(in.bytes(5) % kLimit);
    default: return 0;
  }
}

// A byte that is no control byte: the log's dates and the board name never
// carry one.
char textByte(unsigned b) {
  // Moves 0-31 to 64-95, so a line feed (10) becomes J. Bytes from 128 up are kept.
  if (b < 32) return static_cast<char>(b + 64);
  if (b == 127) return '~';
  return static_cast<char>(b);
}

std::string textFrom(Reader& in, std::size_t length, bool slashAllowed) {
  std::string text;
  for (std::size_t k = 0; k < length; ++k) {
    char c = textByte(in.byte());
    if (!slashAllowed && c == '/') c = '_';
    text += c;
  }
  return text;
}

std::string nameFrom(Reader& in) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
  const unsigned length = in.byte();
  std::string name;
  if (length >= 250) return std::string(300, 'N');  // too long for the file system
  // Lengths run from 0 to 11. An empty name is possible, and its file is then called by the
  // extension alone. The characters include no slash, which keeps the files inside the directory
  // given to checkGraph.
  for (unsigned k = 0; k < length % 12; ++k) name += kChars[in.byte() % (sizeof kChars - 1)];
  return name;
}

std::string rightJustified(const std::string& text, std::size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

std::string label(std::int64_t value) {
  const std::string digits = std::to_string(value);
  // The label is four characters wide: 42 gives " 42 ", 1234 fills the width, 12345 gives "12k "
  // and 123456 gives "123k". 1234567 would need "1234k", five characters, so the loop goes on to
  // the next unit and gives " 1M ". From 10^12 on no unit fits and the question marks are
  // returned.
  if (digits.size() <= 3) return rightJustified(digits, 3) + " ";
  if (digits.size() == 4) return digits;
  std::int64_t unit = 1000;
  for (const char* suffix : {"k", "M", "G"}) {
    const std::string text = std::to_string(value / unit) + suffix;
    if (text.size() <= 3) return rightJustified(text, 3) + " ";
    if (text.size() == 4) return text;
    unit *= 1000;
  }
  return "????";
}

// How a bar's height is formed: the scale as a float division or as the
// quotient rounded once; the product in double or exactly.
struct HeightRule {
  bool floatDivision = true;
  bool exactProduct = false;
};

std::int64_t barHeight(std::int64_t count, std::int64_t peak, HeightRule rule) {
  // Needs a peak other than 0. With a peak of 4 the scale is 3.75, so a count of 3 gives 11.25 and
  // height 11. Where rounding leaves the scale a little below 15 / peak, a count equal to the peak
  // can come out as 14 instead of 15, so the way of rounding shows in the graph.
  const float scale = rule.floatDivision ? 15.0f / static_cast<float>(peak)
                                         : static_cast<float>(15.0 / static_cast<double>(peak));
  if (rule.exactProduct)
    return static_cast<std::int64_t>(
        std::floor(static_cast<long double>(count) * static_cast<long double>(scale)));
  return static_cast<std::int64_t>(std::floor(static_cast<double>(count) * scale));
}

std::vector<std::string> modelBarRows(const tally::CallTally& t, bool graphics, HeightRule rule) {
  const char bar = graphics ? '\xDB' : '#';
  const char axis = graphics ? '\xB3' : '!';
  std::vector<std::string> rows;
  // Rows run from the top down, and a half hour is filled in row r when its height reaches r. A
  // row is 4 label characters, the axis, 24 hours of 3 characters and 2 blanks, 79 in all. Integer
  // division cuts the labels: a peak of 10 is marked 10, 6 and 3.
  for (int r = 15; r >= 1; --r) {
    std::string row = r == 15   ? label(t.peak)
                      : r == 10 ? label(2 * t.peak / 3)
                      : r == 5  ? label(t.peak / 3)
                                : "    ";
    row += axis;
    for (std::size_t i = 0; i < 24; ++i) {
      row += ' ';
      row += barHeight(t.firstHalf[i], t.peak, rule) >= r ? bar : ' ';
      row += barHeight(t.secondHalf[i], t.peak, rule) >= r ? bar : ' ';
    }
    row += "  ";
    rows.push_back(row);
  }
  return rows;
}

// The body below the bar rows.
std::vector<std::string> modelFoot(const tally::CallTally& t, bool graphics) {
  std::vector<std::string> lines;
  // Both forms of the axis line come to 79 characters: 4 + 1 + 72 + 2 with graphics and 4 + 73 + 2
  // without.
  lines.push_back(graphics ? "  0 \xC0" + std::string(72, '\xC4') + "  "
                           : "  0 " + std::string(73, '-') + "  ");
  std::string hours = "     ";
  // Each hour takes three characters, as in the bar rows: a space and then either one digit with a
  // space or two digits. With the 5 characters in front, every number stands under the two bars of
  // its hour.
  for (int i = 0; i <= 23; ++i) {
    hours += ' ';
    hours += std::to_string(i);
    if (i <= 9) hours += ' ';
  }
  lines.push_back(hours + "  ");
  lines.push_back(std::string(24, ' ') + "Time of Day (In 24 Hour Format)" + std::string(24, ' '));
  // A count of six or more digits is not cut but widens its line, which is why checkLayout lets
  // the speed lines differ from 79 characters.
  const auto speed = [&](std::size_t k) { return rightJustified(std::to_string(t.speedCounts[k]), 5); };
  lines.push_back(std::string(9, ' ') + "Baud Rates/# of calls  300 - " + speed(0) + "   1200 - " +
                  speed(1) + "    2400 - " + speed(2) + std::string(5, ' '));
  // The line for the last three speeds appears when at least one of them has calls, so the foot
  // has 4 or 5 lines and the whole body 19 or 20.
  if (t.speedCounts[3] != 0 || t.speedCounts[4] != 0 || t.speedCounts[5] != 0)
    lines.push_back(std::string(31, ' ') + "4800 - " + speed(3) + "   9600 - " + speed(4) +
                    "   19200 - " + speed(5) + std::string(5, ' '));
  return lines;
}

std::string plainHeading(const std::string& heading) {
  // A heading of 36 characters gets 39 - 18 = 21 spaces. From 80 characters on the difference is
  // negative, and without the max the cast would turn it into a huge length.
  const int indent = 39 - static_cast<int>(heading.size()) / 2;
  return std::string(static_cast<std::size_t>(std::max(indent, 0)), ' ') + heading;
}

std::string framedHeading(const std::string& heading) {
  // Returning early also keeps 79 - size, an unsigned difference, from wrapping. For 36 characters
  // q is 21 and the sum is 78, so the resize adds the one space that rounding down lost; for an
  // odd length the sum is 79 already.
  if (heading.size() >= 80) return heading;
  const std::size_t q = (79 - heading.size()) / 2;
  std::string framed = std::string(q, ' ') + heading + std::string(q, ' ');
  framed.resize(79, ' ');
  return framed;
}

const std::string kWhite = "\x1B[37;44;1m";
const std::string kYellow = "\x1B[33;44;1m";
const std::string kReset = "\x1B[37;44;0m";

std::string plainBulletin(const graph::GraphLines& lines) {
  // The plain bulletin opens with an empty line; the colour one starts directly with the title.
  std::string bytes = "\r\n" + plainHeading(lines.title) + "\r\n" + plainHeading(lines.period) + "\r\n";
  for (const std::string& line : lines.body) bytes += line + "\r\n";
  return bytes;
}

std::string colourBulletin(const graph::GraphLines& lines) {
  std::string bytes = kWhite + framedHeading(lines.title) + kReset + "\r\n" + kWhite +
                      framedHeading(lines.period) + kReset + "\r\n";
  for (const std::string& line : lines.body) {
    bytes += kWhite;
    for (char c : line) {
      // Goes by the character and not by the row: when '#' is the bar character, the one in "Baud
      // Rates/# of calls" turns yellow as well. Each bar character gets its own pair of colour
      // changes, even next to another one, and the comparison with the file expects exactly that.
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
    // A CR passes only with an LF right behind it, and both are stepped over together. A lone CR
    // or a lone LF is therefore reported.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == 27 && colour) {
      const std::string_view rest = std::string_view(bytes).substr(i);
      // Only the ESC is stepped over. The remaining characters of a prefix are printable and pass
      // the test at the top of the loop.
      if (rest.starts_with(kWhite) || rest.starts_with(kYellow) || rest.starts_with(kReset)) continue;
    }
    return "control byte " + std::to_string(c) + " at offset " + std::to_string(i);
  }
  return {};
}

std::string readWhole(const std::string& path) {
  // Binary mode keeps the CR LF pairs as they are in the file. A file that cannot be opened reads
  // as an empty text, which then differs from the bulletin expected.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, and checkGraph compares this list with a sorted one. A directory
  // that cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

void emptyDirectory(const std::string& directory) {
  for (const std::string& name : namesIn(directory)) {
    const std::string path = directory + "/" + name;
    // rmdir is the second try, for an entry that unlink does not remove because it is a directory;
    // it succeeds only if that directory is empty. The results are not reported here.
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += shown(name) + " ";
  return text;
}

std::string checkLayout(const graph::GraphLines& lines, const tally::CallTally& t,
                        const app::RunOptions& options) {
  // A board name brings its own spaces, so without one a single space has to stand in: "Graph of
  // Usage: No. of Calls vs Time".
  const std::string title =
      "Graph of" + (options.boardName.empty() ? std::string(" ") : options.boardName) +
      "Usage: No. of Calls vs Time";
  if (lines.title != title) return "title " + shown(lines.title) + ", expected " + shown(title);
  // The total is the sum of the speed counts, not of the slots, so calls at other speeds are
  // missing from the number in the period line.
  std::int64_t total = 0;
  for (std::int64_t c : t.speedCounts) total += c;
  const std::string period = "For Period from " + t.firstDate + " to " + t.lastDate +
                             " - Representing " + std::to_string(total) + " Calls";
  if (lines.period != period) return "period " + shown(lines.period) + ", expected " + shown(period);
  const char bar = options.pcGraphics ? '\xDB' : '#';
  if (lines.barChar != bar) return "bar character " + std::to_string(lines.barChar);

  bool longSpeed = false;
  for (std::int64_t c : t.speedCounts) longSpeed = longSpeed || c >= 100000;
  const bool secondSpeedLine = t.speedCounts[3] != 0 || t.speedCounts[4] != 0 || t.speedCounts[5] != 0;
  // This test has to come before the body is split further down: taking the first 15 lines from a
  // shorter body would run past its end.
  if (lines.body.size() != (secondSpeedLine ? 20u : 19u))
    return std::to_string(lines.body.size()) + " body lines";
  for (std::size_t k = 0; k < lines.body.size(); ++k) {
    // Offset 18 is the first speed line, after 15 bar rows, the axis, the hours and the caption.
    // Only from there on may a line have another length, and only when a count has six digits or
    // more.
    if (lines.body[k].size() != 79 && !(longSpeed && k >= 18))
      return "body line " + std::to_string(k + 1) + " has " + std::to_string(lines.body[k].size()) +
             " characters: " + shown(lines.body[k]);
    for (char c : lines.body[k])
      if (isControl(static_cast<unsigned char>(c)))
        return "control byte in body line " + std::to_string(k + 1);
  }

  const std::vector<std::string> bars(lines.body.begin(), lines.body.begin() + 15);
  bool barsMatch = false;
  // Up to 2^24 counts and peak are exact as floats, and the product of two 24-bit mantissas fits
  // the 53 bits of a double. The four rules then agree and the first is enough. Above that,
  // rounding can move a height by one, and a graph that follows one rule throughout is accepted.
  const bool exactOnly = t.peak <= (1 << 24);
  for (HeightRule rule : {HeightRule{true, false}, HeightRule{false, false}, HeightRule{true, true},
                          HeightRule{false, true}}) {
    if (bars == modelBarRows(t, options.pcGraphics, rule)) barsMatch = true;
    if (exactOnly) break;
  }
  if (!barsMatch) {
    // The message shows the first row that differs from the default rule, even when all four rules
    // were tried.
    const auto want = modelBarRows(t, options.pcGraphics, HeightRule{});
    for (std::size_t k = 0; k < 15; ++k)
      if (bars[k] != want[k])
        return "bar row " + std::to_string(k + 1) + " " + shown(bars[k]) + ", expected " + shown(want[k]) +
               " (peak " + std::to_string(t.peak) + ")";
  }
  const std::vector<std::string> foot(lines.body.begin() + 15, lines.body.end());
  const std::vector<std::string> wantFoot = modelFoot(t, options.pcGraphics);
  for (std::size_t k = 0; k < foot.size() && k < wantFoot.size(); ++k)
    if (foot[k] != wantFoot[k])
      return "body line " + std::to_string(16 + k) + " " + shown(foot[k]) + ", expected " +
             shown(wantFoot[k]);
  return {};
}

std::string checkScreenGraph(const graph::GraphLines& lines, const console::Screen& screen) {
  // The empty first entry stands for the blank row above the title, so entry k belongs to screen
  // row k + 1. Every text is filled up to 80 characters before the comparison, which also catches
  // leftovers to the right of a line.
  std::vector<std::string> texts = {"", plainHeading(lines.title), plainHeading(lines.period)};
  texts.insert(texts.end(), lines.body.begin(), lines.body.end());
  for (const std::string& text : texts)
    if (text.size() > 80) return {};  // wraps: rows no longer map to lines
  for (std::size_t k = 0; k < texts.size(); ++k) {
    std::string want = texts[k];
    want.resize(80, ' ');
    const std::string row = console::rowText(screen, static_cast<int>(k + 1));
    if (row != want)
      return "screen row " + std::to_string(k + 1) + " " + shown(row) + ", expected " + shown(want);
  }
  return {};
}

}  // namespace

namespace {

// One tally of the bytes against the model: `run` tallies them onto `console`.
template <typename Run>
std::string checkOneTally(std::string_view bytes, const TallyOutcome& model, Run run) {
  // Each run gets a console of its own, so the progress line examined afterwards can only come
  // from this run.
  console::Console console;
  tally::CallTally got;
  try {
    got = run(console);
  } catch (const base::Failure& failure) {
    // When the model left the outcome open, a failure is accepted if it is one that a bad number
    // can cause. The message is not compared, since the model has none.
    if (model.ambiguous) {
      const bool known = failure.kind == base::FailureKind::overflow ||
                         failure.kind == base::FailureKind::typeMismatch;
      return known ? std::string() : "unexpected failure " + describeFailure(failure);
    }
    if (!model.failed) return "failure " + describeFailure(failure) + " on a log the model counts";
    std::string want = model.message;
    std::string message = failure.what();
    // The length 2 is needed because a plain string literal would end at its NUL.
    if (bytes.find(std::string_view("\r\0", 2)) != std::string_view::npos) {
      // A NUL between CR and LF: whether they still form one line end only
      // moves the line numbers, so compare the messages without them.
      const auto withoutNumber = [](std::string text) {
        const std::size_t digits = text.find_first_of("0123456789");
        const std::size_t after = text.find_first_not_of("0123456789", digits);
        if (digits != std::string::npos) text.erase(digits, after - digits);
        return text;
      };
      want = withoutNumber(want);
      message = withoutNumber(message);
    }
    if (failure.kind != model.kind || message != want)
      return "failure " + describeFailure(failure) + ", expected " + kindName(model.kind) + " " +
             shown(model.message);
    return {};
  } catch (const std::exception& e) {
    return std::string("exception other than base::Failure: ") + e.what();
  }
  // The invariants come before the look at the model, so they are tested even for an ambiguous
  // log, where nothing further can be compared.
  if (std::string broken = tallyInvariants(got); !broken.empty()) return broken;
  if (std::string broken = progressLineInvariant(got, console.screen); !broken.empty()) return broken;
  if (model.ambiguous) return {};
  if (model.failed) return "no failure, expected " + std::string(kindName(model.kind)) + " " + shown(model.message);
  if (std::string diff = compareTallies(got, model.tally); !diff.empty()) return "tally differs: " + diff;
  return {};
}


// ---------------------------------------------------------------------------
// The renderer: a terminal emulator for what it may send.

// The ANSI colour of each PC colour 0-7 (ANSI counts red, green, blue; the
// PC blue, green, red).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct EmulatedCell {
  // A '?' might also be the glyph wanted. The colour -100 is what gives an untouched cell away,
  // because a screen cell's colours map to 0-15.
  std::string glyph = "?";  // unknown until drawn or cleared
  int fg = -100;
  int bg = -100;
};

struct Emulator {
  int rows = 25;
  int columns = 80;
  std::vector<EmulatedCell> cells;
  int row = 1;
  int column = 1;
  bool cursorVisible = true;
  // Starts as on a fresh terminal, with wrapping on. playFrame refuses a glyph in that state, so a
  // first frame has to switch it off before it draws.
  bool autowrap = true;
  int fg = -1;  // ANSI 0-15, -1 default
  int bg = -1;
  // Rows and columns count from 1. The cells must have been given rows * columns entries before,
  // and the position is not tested here.
  EmulatedCell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))]; }
};

// The code point of the UTF-8 sequence at `text[i]`, advancing `i`; -1 when
// it is not valid UTF-8.
long decodeUtf8(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The length follows from the leading bits, and 0 marks a byte that cannot begin a sequence. The
  // mask 0x7F >> length keeps the payload bits of the lead byte. For E2 96 88 that leaves 2, and
  // the two bytes after it make 0x2588. i moves only when the sequence is valid.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return -1;
  long code = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next >> 6) != 2) return -1;
    code = code << 6 | (next & 0x3F);
  }
  // The smallest code each length may carry. It rejects overlong forms: C0 80 decodes to 0, which
  // is less than 0x80.
  const long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  i += static_cast<std::size_t>(length);
  return code;
}

// Judges decoded code points and not bytes, because in UTF-8 the bytes 80-9F also occur as
// ordinary continuation bytes.
bool isControlCode(long code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Plays `frame` on `term`; "" when it holds nothing a terminal could take
// for more than the known sequences and glyphs placed inside the area.
std::string playFrame(std::string_view frame, Emulator& term, int areaRows, int areaColumns) {
  std::size_t i = 0;
  while (i < frame.size()) {
    const auto c = static_cast<unsigned char>(frame[i]);
    if (c == 0x1B) {
      if (i + 1 >= frame.size() || frame[i + 1] != '[') return "ESC not followed by [ at offset " + std::to_string(i);
      std::size_t j = i + 2;
      std::string params;
      while (j < frame.size() && ((frame[j] >= '0' && frame[j] <= '9') || frame[j] == ';' || frame[j] == '?'))
        params += frame[j++];
      if (j >= frame.size()) return "escape sequence cut short at offset " + std::to_string(i);
      const char final = frame[j];
      const std::string sequence = "ESC[" + params + final;
      i = j + 1;
      if (final == 'H') {
        // Empty parameters mean row 1, column 1. Otherwise both numbers must be there, and the
        // position must lie on the terminal; a real one would clamp it silently and hide the
        // mistake.
        int r = 1, col = 1;
        if (!params.empty() && std::sscanf(params.c_str(), "%d;%d", &r, &col) != 2)
          return "cursor position without row and column: " + sequence;
        if (r < 1 || r > term.rows || col < 1 || col > term.columns)
          return "cursor moved off the terminal: " + sequence;
        term.row = r;
        term.column = col;
      } else if (final == 'm') {
        int a = -1, b = -1;
        if (params == "0") {
          term.fg = term.bg = -1;
        } else if (std::sscanf(params.c_str(), "%d;%d", &a, &b) == 2 &&
                   ((a >= 30 && a <= 37) || (a >= 90 && a <= 97)) && b >= 40 && b <= 47) {
          // Normal colours 30-37 become 0-7 and bright ones 90-97 become 8-15: "97;44" gives 15 on
          // 4. These are the numbers checkRender forms from a screen cell.
          term.fg = a >= 90 ? a - 90 + 8 : a - 30;
          term.bg = b - 40;
        } else {
          return "unexpected colour sequence " + sequence;
        }
      } else if (final == 'J' && params == "2") {
        // Clearing fills every cell with the colours set at that moment and leaves the cursor
        // where it is. Blank cells match the target only if the right colours were set before.
        for (EmulatedCell& cell : term.cells) cell = EmulatedCell{" ", term.fg, term.bg};
      } else if ((final == 'l' || final == 'h') && params == "?25") {
        term.cursorVisible = final == 'h';
      } else if ((final == 'l' || final == 'h') && params == "?7") {
        term.autowrap = final == 'h';
      } else {
        return "unexpected escape sequence " + sequence;
      }
      continue;
    }
    const std::size_t start = i;
    const long code = decodeUtf8(frame, i);
    if (code < 0) return "invalid UTF-8 at offset " + std::to_string(start);
    if (isControlCode(code)) return "control character " + std::to_string(code) + " at offset " + std::to_string(start);
    if (term.autowrap) return "a glyph drawn with autowrap on (the last column would scroll)";
    // The cursor itself may move anywhere on the terminal; only drawing is confined to the area
    // that the screen covers.
    if (term.row > areaRows || term.column > areaColumns)
      return "a glyph drawn outside the area, at row " + std::to_string(term.row) + ", column " +
             std::to_string(term.column);
    term.at(term.row, term.column) = EmulatedCell{std::string(frame.substr(start, i - start)), term.fg, term.bg};
    ++term.column;  // no wrap: a glyph past the edge is caught before it is drawn
  }
  return {};
}

std::string checkGlyphTable() {
  std::vector<std::string> seen;
  for (int ch = 0; ch < 256; ++ch) {
    const std::string_view glyph = console::cp437Glyph(static_cast<unsigned char>(ch));
    std::size_t i = 0;
    const long code = glyph.empty() ? -1 : decodeUtf8(glyph, i);
    // The decoder must have used up the whole glyph. A second character would advance the
    // terminal's cursor by two and shift the rest of the row.
    if (code < 0 || i != glyph.size()) return "glyph of byte " + std::to_string(ch) + " is not one UTF-8 character";
    if (isControlCode(code)) return "glyph of byte " + std::to_string(ch) + " is a control character";
    if (ch != 0) seen.emplace_back(glyph);  // 0 shows as a blank, like the space
  }
  // Sorting brings equal glyphs next to each other, so comparing neighbours finds every duplicate.
  // Bytes with one glyph in common could not be told apart when checkRender compares cells.
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return "two bytes share a glyph";
  return {};
}

void drawOn(console::Screen& screen, Reader& in) {
  // All five bytes are read even when the length is 0, so every call uses the same amount of
  // input. checkRender relies on this when it draws the same run on two screens.
  const int row = 1 + static_cast<int>(in.byte() % 25);
  const int column = 1 + static_cast<int>(in.byte() % 80);
  const unsigned length = in.byte() % 120;
  const auto ch = static_cast<unsigned char>(in.byte());
  const unsigned colours = in.byte();
  std::size_t index = static_cast<std::size_t>((row - 1) * console::kColumns + (column - 1));
  // A run goes on into the next row and stops at the end of the screen. Its characters repeat in
  // threes, from ch to ch + 2, and wrap from 255 to 0. The colour byte 0x1E gives foreground 14 on
  // background 1.
  for (unsigned k = 0; k < length && index < screen.cells.size(); ++k, ++index)
    screen.cells[index] = console::Cell{static_cast<unsigned char>(ch + k % 3), static_cast<unsigned char>(colours & 15),
                                        static_cast<unsigned char>(colours >> 4 & 7)};
}

void placeCursor(console::Screen& screen, Reader& in) {
  screen.row = 1 + static_cast<int>(in.byte() % 25);
  // Column 81 lies one past the last column, where a cursor can stand after a full row.
  // checkRender expects it to be clamped to the area.
  screen.column = 1 + static_cast<int>(in.byte() % 81);
  screen.cursorVisible = in.byte() & 1;
}

}  // namespace

std::string checkTally(std::string_view bytes) {
  // The model runs once, and its outcome is the measure for all three tallies below: the plain
  // one, one with other read sizes and scans, and one that also varies segments and workers.
  const TallyOutcome model = modelTally(bytes);
  if (std::string broken = checkOneTally(
          bytes, model, [&](console::Console& console) { return tally::tallyBytes(bytes, console); });
      !broken.empty())
    return broken;
  // Again with read and segment boundaries, a scan and a number of worker
  // threads chosen by the bytes themselves, so that over time every way of
  // reading meets every kind of input.
  std::uint64_t hash = 1469598103934665603ULL;
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  tally::ScanOptions options;
  // The hash is used up digit by digit: the remainder makes one choice and the division removes it
  // before the next. Everything depends on the bytes alone, so a failing input picks the same
  // options when it is run again.
  options.readSize = 1 + hash % 157;
  hash /= 157;
  options.kind = static_cast<tally::ScanKind>(hash % 3);
  hash /= 3;
  // Both lambdas capture options by reference, so they see the values in force when called. The
  // second use below therefore reports and applies the new segment size and worker count.
  const auto describe = [&] {
    return " (read size " + std::to_string(options.readSize) + ", scan " +
           std::to_string(static_cast<int>(options.kind)) + ", segments of " +
           std::to_string(options.segmentSize) + " bytes, " + std::to_string(options.workers) +
           " workers)";
  };
  const auto withOptions = [&](console::Console& console) {
    return tally::tallyBytesWith(bytes, options, console);
  };
  if (std::string broken = checkOneTally(bytes, model, withOptions); !broken.empty())
    return broken + describe();
  // At most a dozen segments: each segment looks for its first line start
  // over up to a line's length, so tiny segments of long lines would only
  // make the fuzzer slow.
  const std::size_t segments = 1 + hash % 12;
  hash /= 12;
  // The max keeps the size at 1 or more when the input has fewer bytes than segments. For 100
  // bytes and 12 segments the size is 8 plus 0 to 6, so the boundaries are not tied to an even
  // division.
  options.segmentSize = std::max<std::size_t>(1, bytes.size() / segments) + hash % 7;
  hash /= 7;
  options.workers = 1 + static_cast<int>(hash % 3);
  if (std::string broken = checkOneTally(bytes, model, withOptions); !broken.empty())
    return broken + describe();
  return {};
}

namespace {

// A tally or the failure that ended it, with the failure's line.
struct RecordsOutcome {
  // Empty when the tally ended in a failure; only then do failure and lineNumber say anything.
  std::optional<tally::HourTally> tally;
  std::string failure;
  long long lineNumber = 0;
};

std::string describeOutcome(const RecordsOutcome& o) {
  return o.tally ? "a tally of " + std::to_string(o.tally->calls) + " calls"
                 : "failure " + shown(o.failure) + " at line " + std::to_string(o.lineNumber);
}

// Takes the tables as wanted and found, in that order; the messages put b first because b is the
// one found.
std::string sameTables(const tally::CallTally& a, const tally::CallTally& b) {
  if (a.firstHalf != b.firstHalf || a.secondHalf != b.secondHalf) return "different slot counts";
  if (a.peak != b.peak) return "peak " + std::to_string(b.peak) + " instead of " + std::to_string(a.peak);
  if (a.speedCounts != b.speedCounts) return "different speed counts";
  if (a.firstDate != b.firstDate) return "first date " + shown(b.firstDate) + " instead of " + shown(a.firstDate);
  if (a.lastDate != b.lastDate) return "last date " + shown(b.lastDate) + " instead of " + shown(a.lastDate);
  return {};
}

RecordsOutcome fastTallyOf(std::string_view bytes) {
  RecordsOutcome o;
  try {
    console::Console console;
    tally::HourTally t;
    // Adds the log's tally to a fresh HourTally, so that the result has the same type as the one
    // counted record by record and the two can be compared.
    tally::addLogTally(t, tally::tallyBytes(bytes, console));
    o.tally = t;
  } catch (const base::Failure& f) {
    o.failure = f.what();
    o.lineNumber = f.lineNumber;
  }
  return o;
}

// The records of `bytes` counted one by one; "" or what a record broke.
RecordsOutcome recordTallyOf(std::string_view bytes, std::string& broken) {
  RecordsOutcome o;
  try {
    tally::CallersLogReader reader;
    tally::LogSource source;
    source.bytes = bytes;
    tally::startReading(reader, source);
    tally::HourTally t;
    tally::CallRecord record;
    while (tally::nextRecord(reader, record)) {
      // Only the first record that breaks a rule is kept, with its line number. Counting goes on
      // after it, but checkRecords reports the broken record before it compares any totals.
      if (broken.empty()) {
        if (record.hour < 0 || record.hour > 23) broken = "hour " + std::to_string(record.hour);
        if (record.minute < 0 || record.minute > 59) broken = "minute " + std::to_string(record.minute);
        if (record.dateText.size() > 8 || std::any_of(record.dateText.begin(), record.dateText.end(),
                                                      [](char c) { return isControl(static_cast<unsigned char>(c)); }))
          broken = "date text " + shown(record.dateText);
        if (!record.name.empty() && (record.name.front() == ' ' || record.name.front() == '\t' ||
                                     record.name.back() == ' ' || record.name.back() == '\t'))
          broken = "name with blanks around it " + shown(record.name);
        if (record.bps < 0) broken = "negative speed";
        if (!broken.empty()) broken += " in the record of line " + std::to_string(reader.lineNumber);
      }
      // Counts record by record and stores the tally only after the loop. If nextRecord throws
      // halfway, the partial count is dropped and the failure with its line is kept.
      tally::countRecord(t, record);
    }
    o.tally = t;
  } catch (const base::Failure& f) {
    o.failure = f.what();
    o.lineNumber = f.lineNumber;
  }
  return o;
}

std::string sameOutcome(const RecordsOutcome& want, const RecordsOutcome& got) {
  // A failure must agree in text and line number as well, so that both ways of reading stop at the
  // same place. Tables are compared only when both sides have a tally.
  if (want.tally.has_value() != got.tally.has_value() || want.failure != got.failure ||
      want.lineNumber != got.lineNumber)
    return describeOutcome(got) + " instead of " + describeOutcome(want);
  if (!want.tally) return {};
  if (want.tally->calls != got.tally->calls)
    return std::to_string(got.tally->calls) + " calls instead of " + std::to_string(want.tally->calls);
  if (tally::validDate(want.tally->firstDate) != tally::validDate(got.tally->firstDate) ||
      tally::validDate(want.tally->lastDate) != tally::validDate(got.tally->lastDate))
    return "different readable dates";
  return sameTables(want.tally->table, got.tally->table);
}

}  // namespace

std::string checkRecords(std::string_view bytes) {
  const RecordsOutcome fast = fastTallyOf(bytes);
  std::string broken;
  const RecordsOutcome records = recordTallyOf(bytes, broken);
  if (!broken.empty()) return broken;
  if (std::string different = sameOutcome(fast, records); !different.empty()) return "records: " + different;

  // Two logs cut after a line feed count as the whole, when nothing ends the
  // first one early (a Ctrl-Z) and neither fails.
  std::uint64_t hash = 1469598103934665603ULL;
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  // The cut falls after the first line feed at or beyond a place the bytes choose. Cutting behind
  // the line feed keeps each line, and a CR LF pair, within one of the two logs. The empty input
  // is kept away from the remainder by 0.
  const std::size_t from = bytes.empty() ? 0 : hash % bytes.size();
  const std::size_t lf = bytes.find('\n', from);
  if (lf == std::string_view::npos || !fast.tally) return {};
  const std::string_view first = bytes.substr(0, lf + 1);
  // In the whole log a Ctrl-Z would hide all that follows, but the second part, read on its own,
  // would still be counted.
  if (first.find('\x1A') != std::string_view::npos) return {};
  const RecordsOutcome a = fastTallyOf(first);
  const RecordsOutcome b = fastTallyOf(bytes.substr(lf + 1));
  if (!a.tally || !b.tally) return {};
  tally::HourTally joined = *a.tally;
  // The earlier log must be the one added to, since the dates have an order. The joined tally must
  // also have the peak of a single pass: slots of 1 and 2, both with peak 2, join to 3, which asks
  // for peak 4.
  tally::addHourTally(joined, *b.tally);
  RecordsOutcome two;
  two.tally = joined;
  if (std::string different = sameOutcome(fast, two); !different.empty())
    return "two logs cut at " + std::to_string(lf + 1) + ": " + different;
  return {};
}

std::string checkNumericValue(std::string_view text) {
  tally::NumericValue got;
  try {
    got = tally::numericValue(text);
  } catch (const std::exception& e) {
    return std::string("numericValue threw: ") + e.what();
  }
  if (got.status != NumberStatus::ok && got.status != NumberStatus::overflow &&
      got.status != NumberStatus::typeMismatch)
    return "unknown status";
  if (got.status == NumberStatus::ok && !std::isfinite(got.value))
    return "value not finite: " + describeNumber(got);

  if (const auto model = modelPlainNumber(text)) {
    bool same = got.status == model->status;
    if (same && got.status == NumberStatus::ok) {
      // Up to 15 digits a whole number is below 2^53 and exact in a double, so the values must be
      // equal. Longer digit strings have to be rounded, and there a relative difference of 1e-12
      // is accepted.
      if (model->significantDigits <= 15) {
        same = got.value == model->value;
      } else {
        same = std::fabs(got.value - model->value) <= 1e-12 * std::fabs(model->value);
      }
    }
    if (!same) {
      tally::NumericValue want;
      want.status = model->status;
      want.value = model->value;
      return "value " + describeNumber(got) + ", expected " + describeNumber(want);
    }
  }

  // A minus sign in front of a number only turns its sign (the % mark's range
  // is the one thing not symmetric).
  if (!text.empty() && (isDigit(text[0]) || text[0] == '.') && text.size() < 250 &&
      text.find('%') == std::string_view::npos) {
    // The test above leaves out % because "-32768%" is in range and "32768%" is not. The size
    // limit leaves room for the added sign below the 255 characters the model covers.
    const tally::NumericValue negated = tally::numericValue("-" + std::string(text));
    if (negated.status != got.status ||
        (got.status == NumberStatus::ok && negated.value != -got.value))
      return "with a minus sign " + describeNumber(negated) + ", without " + describeNumber(got);
  }
  // Without a mantissa digit there is no number: 0, whatever follows.
  {
    std::size_t i = text.find_first_not_of(" \t\n");
    if (i != std::string_view::npos && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd') &&
        !sameNumber(got, tally::NumericValue{}))
      return "exponent without mantissa " + describeNumber(got) + ", expected 0";
  }
  // Leading spaces are skipped.
  if (text.size() < 200) {
    const tally::NumericValue spaced = tally::numericValue(" " + std::string(text));
    if (!sameNumber(spaced, got))
      return "after a leading space " + describeNumber(spaced) + ", without " + describeNumber(got);
  }
  return {};
}

std::string checkOptions(std::string_view bytes) {
  // The tail as the system would hand it over, NULs and CRs included.
  const std::string line = app::takeCommandLine(bytes);
  const std::string wantLine = modelCommandLine(bytes);
  if (line != wantLine) return "command line " + shown(line) + ", expected " + shown(wantLine);
  // Taking the line from its own result must change nothing; otherwise the meaning of a command
  // line would depend on how often it had been prepared.
  if (app::takeCommandLine(line) != line) return "command line not stable: " + shown(line);

  const std::optional<app::RunOptions> got = app::readOptions(line);
  const std::optional<app::RunOptions> want = modelOptions(line);
  if (got.has_value() != want.has_value())
    return std::string(got ? "options" : "usage panel") + " for " + shown(line);
  if (got) {
    const app::RunOptions& o = *got;
    if (o.bulletinName.find('/') != std::string::npos) return "slash in bulletin name " + shown(o.bulletinName);
    if (!o.bulletinName.empty() && (o.bulletinName.front() == ' ' || o.bulletinName.back() == ' '))
      return "bulletin name not trimmed: " + shown(o.bulletinName);
    if (o.boardName.find('/') != std::string::npos) return "slash in board name " + shown(o.boardName);
    // An empty board name means that none was given. Any other must have at least the two framing
    // spaces, and a name that is empty inside its frame is accepted.
    if (!o.boardName.empty()) {
      if (o.boardName.size() < 2 || o.boardName.front() != ' ' || o.boardName.back() != ' ')
        return "board name not framed by spaces: " + shown(o.boardName);
      const std::string inner = o.boardName.substr(1, o.boardName.size() - 2);
      if (!inner.empty() && (inner.front() == ' ' || inner.back() == ' '))
        return "board name not trimmed inside its frame: " + shown(o.boardName);
    }
    if (o.colourBulletin && o.screenOnly) return "colour bulletin in screen mode";
    // want can be read here because both sides were found above to have a result or to have none.
    if (o.bulletinName != want->bulletinName || o.boardName != want->boardName ||
        o.colourBulletin != want->colourBulletin || o.pcGraphics != want->pcGraphics ||
        o.screenOnly != want->screenOnly)
      return "options for " + shown(line) + ": name " + shown(o.bulletinName) + " board " +
             shown(o.boardName) + " flags C" + std::to_string(o.colourBulletin) + " P" +
             std::to_string(o.pcGraphics) + " S" + std::to_string(o.screenOnly) + "; expected name " +
             shown(want->bulletinName) + " board " + shown(want->boardName) + " flags C" +
             std::to_string(want->colourBulletin) + " P" + std::to_string(want->pcGraphics) + " S" +
             std::to_string(want->screenOnly);
  }

  // The same bytes as arguments: argv cannot hold NUL, so NUL separates them.
  std::vector<std::string> args = {"hourbar"};
  std::string wantTail;
  std::size_t start = 0;
  // The loop runs at least once, so empty input gives one empty argument. Two NULs in a row also
  // give an empty argument, which still adds its separating space to the expected tail.
  for (;;) {
    const std::size_t end = bytes.find('\0', start);
    const std::string_view arg = bytes.substr(start, end == std::string_view::npos ? end : end - start);
    args.emplace_back(arg);
    // args already holds the program name and the new argument, so the space comes in from the
    // second argument on.
    if (args.size() > 2) wantTail += ' ';
    wantTail += arg;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The pointers are taken in a loop of their own, after args has its final size. Growing the
  // vector later could move the strings and leave the pointers dangling. The closing null pointer
  // follows the argv convention and is not part of the count.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::string tail = app::commandTail(static_cast<int>(args.size()), argv.data());
  if (tail != wantTail) return "command tail " + shown(tail) + ", expected " + shown(wantTail);
  return {};
}

std::string checkGraph(std::string_view bytes, const std::string& directory) {
  Reader in{bytes};
  // Bit 0 selects PC graphics. Bits 1 and 2 together mean screen only, and bit 1 alone means a
  // colour bulletin. Bits 3 to 5 all set raise the peak, and bit 6 brings a board name.
  const unsigned flags = in.byte();
  app::RunOptions options;
  options.pcGraphics = flags & 1;
  options.screenOnly = (flags & 6) == 6;
  options.colourBulletin = (flags & 2) && !options.screenOnly;
  tally::CallTally t;
  std::int64_t highest = 0;
  for (std::size_t h = 0; h < 24; ++h) {
    t.firstHalf[h] = countFrom(in);
    t.secondHalf[h] = countFrom(in);
    highest = std::max({highest, t.firstHalf[h], t.secondHalf[h]});
  }
  // The smallest even number not below the highest slot, as counting would leave it: 3 gives 4, 4
  // stays 4, and 0 stays 0. The extra amount on the next line is even too and puts the peak above
  // what the slots alone would give.
  t.peak = (highest + 1) / 2 * 2;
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
  // Keeps the bare name for the expected file names, before the options receive the full path used
  // for writing.
  const app::RunOptions given = options;
  options.bulletinName = base;

  // The files found after writing are compared as a complete list, so anything left from before
  // would be taken for the graph's own output.
  if (!namesIn(directory).empty()) return "directory " + directory + " is not empty";

  std::optional<graph::GraphLines> lines;
  try {
    lines = graph::layoutGraph(t, options);
  } catch (const base::Failure& failure) {
    // The one failure accepted from the layout is that of a tally without calls, with exactly this
    // kind and message.
    if (t.peak != 0 || failure.kind != base::FailureKind::divisionByZero ||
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
    graph::writeGraph(t, options, console);
  } catch (const base::Failure& failure) {
    failed = true;
    const std::string message = failure.what();
    // Each file name gets a four-character extension, and 255 bytes is the usual limit for a name.
    // The 300-character name passes it and the names of up to 11 do not. In screen mode no file is
    // created, so the length does not matter.
    const bool nameTooLong = given.bulletinName.size() + 4 > 255 && !options.screenOnly;
    if (t.peak == 0 && !nameTooLong) {
      // If the name is too long as well, the branch below applies instead: failing to create the
      // file is then expected before the missing calls are noticed.
      if (failure.kind != base::FailureKind::divisionByZero || message != "No calls found in CALLERS.LOG")
        return "writing a graph without calls: " + describeFailure(failure);
    } else if (nameTooLong) {
      if (failure.kind != base::FailureKind::ioError ||
          !message.starts_with("Cannot create " + base + ".BBS: "))
        return "writing to a name too long: " + describeFailure(failure);
    } else {
      return "writing the graph failed: " + describeFailure(failure);
    }
  } catch (const std::exception& e) {
    emptyDirectory(directory);
    return std::string("writeGraph threw: ") + e.what();
  }

  const std::vector<std::string> names = namesIn(directory);
  std::string broken;
  // After a failure, as in screen mode, the directory must still be empty, so a half-written
  // bulletin counts as an error too.
  if (failed || options.screenOnly) {
    if (!names.empty()) broken = "files left behind: " + joined(names);
    if (!failed && broken.empty()) broken = checkScreenGraph(*lines, console.screen);
  } else if (!lines) {
    broken = "a graph without calls was written";
  } else {
    std::vector<std::string> want = {given.bulletinName + ".BBS"};
    if (options.colourBulletin) want.push_back(given.bulletinName + ".CLR");
    // namesIn returns its list sorted, so the expected one has to be in the same order. The names
    // are settled before any file is read.
    std::sort(want.begin(), want.end());
    if (names != want) {
      broken = "files " + joined(names) + "instead of " + joined(want);
    } else {
      const std::string plain = readWhole(base + ".BBS");
      // Control bytes are looked for before the full comparison, because that message names the
      // byte and its offset while the other only shows the start of the file.
      if (std::string control = controlBytesIn(plain, false); !control.empty()) {
        broken = ".BBS: " + control;
      } else if (plain != plainBulletin(*lines)) {
        broken = ".BBS differs from its lines: " + shown(plain, 400);
      } else if (options.colourBulletin) {
        const std::string colour = readWhole(base + ".CLR");
        if (std::string control = controlBytesIn(colour, true); !control.empty()) {
          broken = ".CLR: " + control;
        } else if (colour != colourBulletin(*lines)) {
          broken = ".CLR differs from its lines: " + shown(colour, 400);
        }
      }
    }
  }
  // broken keeps the finding while the files are removed, so that the next input starts with an
  // empty directory even after a disagreement.
  emptyDirectory(directory);
  return broken;
}

std::string checkRender(std::string_view bytes) {
  // A static local, so the glyph table is examined once per process and its result is kept. A
  // fault in it is reported for every input, as the comparisons below rely on the glyphs.
  static const std::string glyphTable = checkGlyphTable();
  if (!glyphTable.empty()) return glyphTable;

  Reader in{bytes};
  const unsigned flags = in.byte();
  const bool shownValid = flags & 1;
  // From 1 to 40 rows and 1 to 120 columns, so the terminal may be smaller or larger than the
  // screen in either direction.
  const int rows = 1 + static_cast<int>(in.byte() % 40);
  const int columns = 1 + static_cast<int>(in.byte() % 120);
  console::Screen target;
  console::Screen before;
  placeCursor(target, in);
  placeCursor(before, in);
  // Each pass takes at least the selector byte, so the loop ends with the input.
  while (!in.rest.empty()) {
    const unsigned which = in.byte() % 3;  // the target, the screen shown, or both
    // The copy remembers where the run begins. With which at 2, the target reads the run from in
    // and the earlier screen reads the same bytes from the copy, so both receive the same cells
    // and the renderer meets parts that did not change.
    Reader op = in;
    if (which != 1) drawOn(target, in);
    if (which != 0) drawOn(before, which == 2 ? op : in);
    if (which == 2) in = op;
  }

  const std::string frame = console::renderFrame(target, before, shownValid, rows, columns);
  Emulator term;
  term.rows = rows;
  term.columns = columns;
  // Every cell starts as unknown. Without a valid earlier screen, the frame has to clear or draw
  // each cell of the area, or the comparison at the end finds one untouched.
  term.cells.assign(static_cast<std::size_t>(rows * columns), EmulatedCell{});
  const int areaRows = std::min(rows, console::kRows);
  const int areaColumns = std::min(columns, console::kColumns);
  if (shownValid) {
    // The terminal shows `before` and is in the state an earlier frame left.
    term.autowrap = false;
    term.cursorVisible = before.cursorVisible;
    term.row = std::clamp(before.row, 1, areaRows);
    term.column = std::clamp(before.column, 1, areaColumns);
    // A value that no sequence sets: a frame that draws without choosing its colours first leaves
    // cells that match nothing.
    term.fg = term.bg = -100;  // unknown
    for (int r = 1; r <= areaRows; ++r)
      for (int c = 1; c <= areaColumns; ++c) {
        const console::Cell& cell = console::cellAt(before, r, c);
        term.at(r, c) = EmulatedCell{std::string(console::cp437Glyph(cell.ch)),
                                     cell.fg < 8 ? kAnsiOfPc[cell.fg] : 8 + kAnsiOfPc[cell.fg - 8],
                                     kAnsiOfPc[cell.bg & 7]};
      }
  }
  if (std::string broken = playFrame(frame, term, areaRows, areaColumns); !broken.empty())
    return broken + " (terminal " + std::to_string(rows) + " x " + std::to_string(columns) + ")";

  // The emulator is compared cell by cell with the target, whether the frame drew a cell or left
  // it from the earlier screen. A change the renderer skipped therefore shows up here.
  for (int r = 1; r <= areaRows; ++r) {
    for (int c = 1; c <= areaColumns; ++c) {
      const console::Cell& want = console::cellAt(target, r, c);
      const EmulatedCell& got = term.at(r, c);
      // PC and ANSI colours have the bits for red and blue exchanged, and brightness adds 8 on
      // both sides. Foreground 14 becomes 8 + 3 = 11, and background 1 becomes 4.
      const int fg = want.fg < 8 ? kAnsiOfPc[want.fg] : 8 + kAnsiOfPc[want.fg - 8];
      const int bg = kAnsiOfPc[want.bg & 7];
      if (got.glyph != console::cp437Glyph(want.ch) || got.fg != fg || got.bg != bg)
        return "row " + std::to_string(r) + ", column " + std::to_string(c) + " shows " + shown(got.glyph) +
               " in " + std::to_string(got.fg) + " on " + std::to_string(got.bg) + ", not byte " +
               std::to_string(want.ch) + " in " + std::to_string(fg) + " on " + std::to_string(bg) +
               " (terminal " + std::to_string(rows) + " x " + std::to_string(columns) + ")";
    }
  }
  // A cursor outside the area, whether on a small terminal or in column 81, is expected at the
  // nearest position inside it. After its last glyph the emulator stands one column further, so
  // the frame must leave the cursor exactly where the target has it.
  const int wantRow = std::clamp(target.row, 1, areaRows);
  const int wantColumn = std::clamp(target.column, 1, areaColumns);
  if (term.row != wantRow || term.column != wantColumn)
    return "cursor at row " + std::to_string(term.row) + ", column " + std::to_string(term.column) +
           ", not row " + std::to_string(wantRow) + ", column " + std::to_string(wantColumn);
  if (term.cursorVisible != target.cursorVisible)
    return std::string("cursor ") + (term.cursorVisible ? "shown" : "hidden") + " against the screen";
  return {};
}

}  // namespace fuzz
