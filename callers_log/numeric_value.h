#pragma once

#include <string_view>

namespace callers_log {

// How reading a number ended.
enum class NumberStatus { ok, overflow, typeMismatch };

struct NumericValue {
  double value = 0;
  NumberStatus status = NumberStatus::ok;
};

// The numeric value of `text` by the classic BASIC VAL rules: leading spaces,
// tabs and line feeds skipped; sign, digits with one decimal point, blanks
// inside ignored; E or D exponent; &, &O octal and &H hexadecimal; the type
// marks # ! % &; at most 255 characters read; 0 when no mantissa digit stands there
// (nothing after it is then read).
NumericValue numericValue(std::string_view text);

}  // namespace callers_log
