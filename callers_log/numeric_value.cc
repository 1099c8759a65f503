#include "callers_log/numeric_value.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace callers_log {

namespace {

constexpr std::size_t kMaxRead = 255;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit value of `c` in `base` (8 or 16), or -1.
int radixDigit(char c, int base) {
  if (c >= '0' && c <= '7') return c - '0';
  if (base == 16) {
    if (c >= '8' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  }
  return -1;
}

bool wholeInteger16(double v) { return v == std::floor(v) && v >= -32768.0 && v <= 32767.0; }

// An octal or hexadecimal number; `i` stands just after the '&'. Nothing is
// skipped here: a blank ends the number.
NumericValue radixValue(std::string_view text, std::size_t i) {
  int base = 8;
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
    ++i;
  }
  std::uint64_t magnitude = 0;
  bool anyDigit = false;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    const int d = radixDigit(text[i], base);
    if (d < 0) break;
    anyDigit = true;
    if (!tooLarge) {
      magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      if (magnitude > 0xFFFFFFFFu) tooLarge = true;
    }
  }
  if (!anyDigit) return {};
  if (tooLarge) return {0, NumberStatus::overflow};
  // 16 bits are read as a signed 16-bit number, 32 bits as a signed 32-bit one.
  const double value = magnitude <= 0xFFFFu ? static_cast<double>(static_cast<std::int16_t>(magnitude))
                                            : static_cast<double>(static_cast<std::int32_t>(magnitude));
  if (i < text.size() && text[i] == '%' && !wholeInteger16(value)) return {0, NumberStatus::typeMismatch};
  return {value, NumberStatus::ok};
}

}  // namespace

NumericValue numericValue(std::string_view text) {
  if (text.size() > kMaxRead) text = text.substr(0, kMaxRead);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  if (i < n && text[i] == '&') return radixValue(text, i + 1);

  // The cleaned number (blanks left out, D turned into e) for strtod, which
  // rounds correctly. At most 255 characters come in; two may be added.
  char clean[kMaxRead + 4];
  std::size_t len = 0;
  auto skipBlanks = [&] {
    while (i < n && isBlank(text[i])) ++i;
  };

  skipBlanks();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') clean[len++] = '-';
    ++i;
  }
  bool mantissaDigits = false;
  bool point = false;
  for (;;) {
    skipBlanks();
    if (i >= n) break;
    if (isDigit(text[i])) {
      mantissaDigits = true;
      clean[len++] = text[i++];
    } else if (text[i] == '.' && !point) {
      point = true;
      clean[len++] = text[i++];
    } else {
      break;
    }
  }
  bool exponent = false;
  bool exponentDigits = false;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    exponent = true;
    ++i;
    clean[len++] = 'e';
    skipBlanks();
    if (i < n && (text[i] == '+' || text[i] == '-')) clean[len++] = text[i++];
    for (;;) {
      skipBlanks();
      if (i >= n || !isDigit(text[i])) break;
      exponentDigits = true;
      clean[len++] = text[i++];
    }
    if (!exponentDigits) clean[len++] = '0';
  }
  // No mantissa digit, no number: 0, and nothing after it (an exponent or a
  // type mark) is read.
  if (!mantissaDigits) return {};

  clean[len] = '\0';
  errno = 0;
  const double value = std::strtod(clean, nullptr);
  if (errno == ERANGE && std::isinf(value)) return {0, NumberStatus::overflow};

  if (i < n) {
    const char mark = text[i];
    if (mark == '%' && !wholeInteger16(value)) return {0, NumberStatus::typeMismatch};
    if (mark == '&' && (point || exponent)) return {0, NumberStatus::typeMismatch};
  }
  return {value, NumberStatus::ok};
}

}  // namespace callers_log
