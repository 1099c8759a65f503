// The numeric value against a model of plain digit strings.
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

namespace fuzz {

namespace {

using callers_log::NumberStatus;

// ---------------------------------------------------------------------------
// The numeric value: a model of plain digit strings.

struct ModelNumber {
  // The defaults describe the number 0 with status ok, which is what blank text yields.
  NumberStatus status = NumberStatus::ok;
  double value = 0;
  // Tells checkNumericValue whether to demand the exact value or to allow a small relative error.
  std::size_t significantDigits = 0;
};

// Includes CR, which the skipping of leading blanks below does not. A leading CR still passes
// through the digit loop, but a sign after it ends the modelling.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, an optional sign directly before the first digit, digits
// with blanks among them, then the end, a type mark right after a digit, or a
// character that cannot continue a number. Anything else is not modelled.
std::optional<ModelNumber> modelPlainNumber(std::string_view text) {
  // An empty optional means the model has no opinion, not that the text is wrong;
  // checkNumericValue then relies on its other properties.
  if (text.size() > 255) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    // "-5" is modelled, "- 5" and a lone sign are not.
    if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  }
  std::string digits;
  // Separates "12#", where the mark belongs to the number, from "12 #", which is left unmodelled.
  // Blanks between digits are dropped, so "1 2" reads as 12.
  bool blankAfterLastDigit = false;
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
  // At most 255 digits get here, so the result stays below 1e255 and is finite.
  model.value = std::strtod(digits.c_str(), nullptr);
  if (negative) model.value = -model.value;
  // Leading zeros do not count but trailing ones do: "00120" has 3 significant digits, and "000"
  // has 0.
  const std::size_t firstSignificant = digits.find_first_not_of('0');
  model.significantDigits = firstSignificant == std::string::npos ? 0 : digits.size() - firstSignificant;
  if (i == text.size()) return model;
  const char next = text[i];
  const bool mark = next == '#' || next == '!' || next == '%' || next == '&';
  if (mark && blankAfterLastDigit) return std::nullopt;
  if (next == '%') {
    // The % mark asks for a 16-bit integer: "32767%" and "-32768%" are ok, "32768%" is a type
    // mismatch.
    if (model.value < -32768 || model.value > 32767) model.status = NumberStatus::typeMismatch;
    return model;
  }
  if (mark) return model;
  // These characters could continue the number with a fraction or an exponent. Any other one just
  // ends it, so "12abc" is 12.
  if (next == '.' || next == 'E' || next == 'e' || next == 'D' || next == 'd') return std::nullopt;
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

std::string describeNumber(const callers_log::NumericValue& v) {
  std::ostringstream text;
  // Seventeen significant digits tell any two different doubles apart, so a mismatch in the last
  // bit shows in the message.
  text.precision(17);
  text << statusName(v.status) << " " << v.value;
  return text.str();
}

// The value counts only with status ok; two overflows are equal whatever value they carry.
bool sameNumber(const callers_log::NumericValue& a, const callers_log::NumericValue& b) {
  return a.status == b.status && (a.status != NumberStatus::ok || a.value == b.value);
}

}  // namespace

// Tests what must hold for any text first, then the model where it applies, and last some
// relations between two calls, which also reach texts the model leaves out.
std::string checkNumericValue(std::string_view text) {
  callers_log::NumericValue got;
  try {
    got = callers_log::numericValue(text);
  } catch (const std::exception& e) {
    return std::string("numericValue threw: ") + e.what();
  }
  if (got.status != NumberStatus::ok && got.status != NumberStatus::overflow &&
      got.status != NumberStatus::typeMismatch)
    return "unknown status";
  if (got.status == NumberStatus::ok && !std::isfinite(got.value)) return "value not finite: " + describeNumber(got);

  if (const auto model = modelPlainNumber(text)) {
    bool same = got.status == model->status;
    if (same && got.status == NumberStatus::ok) {
      // Whole numbers of up to 15 digits lie below 2^53 and are exact in a double, so equality is
      // demanded. Longer ones may be rounded along the way and get a relative tolerance of 1e-12.
      if (model->significantDigits <= 15) {
        same = got.value == model->value;
      } else {
        same = std::fabs(got.value - model->value) <= 1e-12 * std::fabs(model->value);
      }
    }
    if (!same) {
      callers_log::NumericValue want;
      want.status = model->status;
      want.value = model->value;
      return "value " + describeNumber(got) + ", expected " + describeNumber(want);
    }
  }

  // A minus sign in front of a number only turns its sign (the % mark's range
  // is the one thing not symmetric).
  if (!text.empty() && (isDigit(text[0]) || text[0] == '.') && text.size() < 250 &&
      text.find('%') == std::string_view::npos) {
    // The text starts with a digit or a point, so the added sign stands directly before the
    // number. Texts with % are left out because "32768%" is a mismatch while "-32768%" is ok. A
    // zero passes too, since -0 equals 0.
    const callers_log::NumericValue negated = callers_log::numericValue(std::string("-").append(text));
    if (negated.status != got.status || (got.status == NumberStatus::ok && negated.value != -got.value))
      return "with a minus sign " + describeNumber(negated) + ", without " + describeNumber(got);
  }
  // Without a mantissa digit there is no number: 0, whatever follows.
  {
    // "E5" or "  d3" must give status ok and value 0, not an error.
    std::size_t i = text.find_first_not_of(" \t\n");
    if (i != std::string_view::npos && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd') &&
        !sameNumber(got, callers_log::NumericValue{}))
      return "exponent without mantissa " + describeNumber(got) + ", expected 0";
  }
  // Leading spaces are skipped.
  if (text.size() < 200) {
    // The bound of 200 leaves room for the extra character, so this compares the same number and
    // not the handling of very long text.
    const callers_log::NumericValue spaced = callers_log::numericValue(std::string(" ").append(text));
    if (!sameNumber(spaced, got))
      return "after a leading space " + describeNumber(spaced) + ", without " + describeNumber(got);
  }
  return {};
}

}  // namespace fuzz
