/*
 * Decodes and sorts UTF-8 one character at a time. The two predicates recheck nothing, so
 * utf8SequenceAt comes first and only its nonzero length may be passed on.
 */
#include "base/utf8.h"

namespace base {

std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Read before any bounds check, so `at` must be below text.size().
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned int code = 0;
  // C0 and C1 could only begin overlong two-byte forms, so starting at C2 spares `overlong` a
  // two-byte case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, which fits in one byte, so it is refused.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

bool isHiddenFormatCharacter(std::string_view text, std::size_t at, std::size_t length) {
  if (length < 2) return false;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned int>(static_cast<unsigned char>(text[at + k])); };
  // The lead's mask follows the length: E2 80 8B gives 2, 0x80, then 0x200B, inside the fourth
  // range.
  unsigned int code = byte(0) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byte(k) & 0x3F);
  struct Range {
    unsigned int first, last;
  };
  static constexpr Range kHidden[] = {
      {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
      {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
  };
  for (const Range& r : kHidden)
    if (code >= r.first && code <= r.last) return true;
  return false;
}

bool isControlCharacter(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  // After C2 the second byte equals the code: C2 9F is U+009F, a control; C2 A0 is not.
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

}  // namespace base
