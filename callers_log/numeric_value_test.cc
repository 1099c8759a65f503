#include "callers_log/numeric_value.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <initializer_list>
#include <string>
#include <vector>

namespace callers_log {
namespace {

struct Case {
  std::string text;
  double value;
  NumberStatus status = NumberStatus::ok;
};

const char* statusName(NumberStatus s) {
  switch (s) {
    case NumberStatus::ok: return "ok";
    case NumberStatus::overflow: return "overflow";
    case NumberStatus::typeMismatch: return "typeMismatch";
  }
  return "?";
}

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const NumericValue v = numericValue(c.text);
    EXPECT_EQ(statusName(v.status), std::string(statusName(c.status))) << "text: \"" << c.text << "\"";
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(v.value, c.value) << "text: \"" << c.text << "\"";
    }
  }
}

// The pieces one after the other.
std::string joined(std::initializer_list<std::string> pieces) {
  std::string text;
  for (const std::string& piece : pieces) text.append(piece);
  return text;
}

constexpr NumberStatus kOverflow = NumberStatus::overflow;
constexpr NumberStatus kMismatch = NumberStatus::typeMismatch;

// Texts of two and five characters, as the time and speed fields give them.
TEST(NumericValue, FieldTexts) {
  expectCases({
      // clang-format off
      // blanks: skipped in front, ignored inside, and before a type mark
      {"2400 ", 2400}, {" 2400", 2400}, {"2 400", 2400}, {"24 00", 2400}, {"\t2400", 2400},
      {"2\t400", 2400}, {"+ 5", 5}, {"- 5", -5}, {" -12", -12}, {"  ", 0}, {"", 0},
      {"15 %", 15}, {"\n2400", 2400}, {"24\r00", 2400},
      // signs, decimal point
      {"-1", -1}, {"+1", 1}, {".5", 0.5}, {"5.", 5}, {"1.2.3", 1.2}, {"1 . 5", 1.5}, {"0.3", 0.3},
      // where the number stops
      {"9:", 9}, {"9:05", 9}, {"300 b", 300}, {"1,200", 1}, {"12-3", 12}, {"5 +3", 5}, {"x9", 0},
      {"-", 0}, {".", 0},
      // exponents: E or D, either case, optional sign, blanks around
      {"2.4E3", 2400}, {"2.4e3", 2400}, {"24D2 ", 2400}, {"24d+2", 2400}, {"24E-1", 2.4},
      {"24 E2", 2400}, {"24E 2", 2400}, {"24E- 1", 2.4}, {"5E", 5}, {"5E+", 5}, {"E5", 0},
      {"1D308", 1e308}, {"1E-400", 0}, {"0E999", 0},
      // beyond the double range
      {"9E999", 0, kOverflow}, {"-9D999", 0, kOverflow}, {"1E309", 0, kOverflow},
      // octal and hexadecimal, nothing skipped after the &
      {"&H960", 2400}, {"&h960", 2400}, {"&HfF", 255}, {"&O40", 32}, {"&o40", 32}, {"&777", 511},
      {"&40", 32}, {"&8", 0}, {"&", 0}, {"&H", 0}, {"&H 96", 0}, {"& 77", 0}, {"&H96G", 150},
      {"-&H9", 0}, {" &H10", 16}, {"&HFFFF", -1}, {"&H8000", -32768}, {"&H7FFF", 32767},
      // type marks
      {"15%", 15}, {"-15%", -15}, {"1.0%", 1}, {"1E3%", 1000}, {"5E%", 5},
      {"1.5%", 0, kMismatch}, {"1.5&", 0, kMismatch}, {"1.&", 0, kMismatch}, {"1E3&", 0, kMismatch},
      {"5E&", 0, kMismatch}, {"15&", 15}, {"1.5#", 1.5}, {"1.5!", 1.5},
      {"&H10%", 16}, {"&H10&", 16}, {"&H10#", 16}, {"&HF%", 15},
      // no digits: 0, and the mark is not looked at
      {"%", 0}, {".%", 0}, {"-&", 0}, {"&%", 0}, {"&H%", 0},
      // no mantissa digit: 0, the exponent and the mark are not read
      {"E2&", 0}, {"E5&", 0}, {"e9%", 0}, {".E2&", 0}, {"-D3&", 0}, {"E999", 0}, {" .E-5%", 0},
      // clang-format on
  });
}

TEST(NumericValue, WholeNumberRangeOfThePercentMark) {
  expectCases({
      // clang-format off
      {"32767%", 32767}, {"-32768%", -32768}, {"32768%", 0, kMismatch}, {"-32769%", 0, kMismatch},
      {"3.2767E4%", 32767}, {"&HFFFF%", -1}, {"&H8000%", -32768}, {"&HFFFFFFFF%", -1},
      {"&H10000%", 0, kMismatch}, {"&H7FFFFFFF%", 0, kMismatch},
      // clang-format on
  });
}

TEST(NumericValue, DecimalValuesAreCorrectlyRounded) {
  expectCases({
      // clang-format off
      {"0.1", 0.1}, {"1.7976931348623157E308", DBL_MAX}, {"1.7976931348623159E308", 0, kOverflow},
      {"9007199254740993", 9007199254740992.0}, {"1e2 3", 1e23}, {"4.9406564584124654E-324", 4.9406564584124654e-324},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      // clang-format on
  });
}

// A value that fits in 16 bits is signed 16-bit, in 32 bits signed 32-bit;
// a larger one is out of range.
TEST(NumericValue, OctalAndHexadecimalWidths) {
  expectCases({
      // clang-format off
      {"&H10000", 65536}, {"&HFFFFFFFF", -1}, {"&H80000000", -2147483648.0}, {"&H7FFFFFFF", 2147483647},
      {"&H100000000", 0, kOverflow}, {"&H000000000000FFFF", -1}, {"&177777", -1}, {"&200000", 65536},
      {"&37777777777", -1}, {"&O40000000000", 0, kOverflow},
      // clang-format on
  });
}

// Only the first 255 characters of a text are read, skipped blanks included.
TEST(NumericValue, ReadsAtMost255Characters) {
  const std::string zeros251(251, '0');
  expectCases({
      {joined({std::string(254, ' '), "7"}), 7},
      {joined({std::string(255, ' '), "7"}), 0},
      {joined({std::string(254, '1'), "%"}), 0, kMismatch},
      {joined({zeros251, "1.5%"}), 0, kMismatch},          // the mark is character 255
      {joined({zeros251, "01.5%"}), 1.5},                  // the mark is character 256, not read
      {joined({"1", std::string(254, '0'), "0"}), 1e254},  // the 256th digit is not read
      {joined({"&H", std::string(249, '0'), "FFFF"}), -1},
      {joined({"&H", std::string(250, '0'), "FFFF"}), 4095},
      {joined({"1", std::string(253, ' '), "E5"}), 1},  // the exponent's digit would be character 256
      {joined({"1", std::string(252, ' '), "E5"}), 100000},
  });
}

}  // namespace
}  // namespace callers_log
