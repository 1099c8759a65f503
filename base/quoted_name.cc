/*
 * Walks a name once from left to right, copying printable ASCII and harmless UTF-8 sequences and
 * writing other bytes as escapes.
 */
#include "base/quoted_name.h"

#include <cstddef>

#include "base/utf8.h"

namespace base {

namespace {

void appendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  // High half first: 0x9B gives `\x9B`.
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

std::string quotedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // Unsigned, since a signed char would make bytes from 0x80 up negative and send them into the
    // ASCII branch below.
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += name[i++];
      continue;
    }
    if (byte < 0x80) {
      switch (byte) {
        case 0x1B: out += "\\e"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendHex(out, byte);
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8SequenceAt(name, i);
    const bool escaped =
        length > 0 && (isControlCharacter(name, i, length) || isHiddenFormatCharacter(name, i, length));
    if (length == 0 || escaped) {
      // An invalid byte is escaped alone and decoding resumes at the next one, so `\xC0\xAF` takes
      // two rounds; a valid but hidden character is escaped whole.
      const std::size_t shown = escaped ? length : 1;
      for (std::size_t k = 0; k < shown; ++k) appendHex(out, static_cast<unsigned char>(name[i + k]));
      i += shown;
      continue;
    }
    out.append(name.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace base
