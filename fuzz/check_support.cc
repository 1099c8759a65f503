/*
 * Turns bytes and failures into readable message text, and fuzz input into counts, text and names.
 * The decoders draw from one Reader in call order, so the same input gives the same values, and a
 * used-up input still decodes because it reads as zeros.
 */
#include "fuzz/check_support.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fuzz {

std::string shown(std::string_view bytes, std::size_t limit) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Quotes and backslashes are escaped too, so the text stays unambiguous: a quote becomes \x22.
    // The limit counts input bytes, not the characters written.
    if (c >= 32 && c < 127 && c != '\\' && c != '"') {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  text += "\"";
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

const char* kindName(base::FailureKind kind) {
  switch (kind) {
    case base::FailureKind::fileNotFound: return "fileNotFound";
    case base::FailureKind::noCalls: return "noCalls";
    case base::FailureKind::numberOutOfRange: return "numberOutOfRange";
    case base::FailureKind::notANumber: return "notANumber";
    case base::FailureKind::invalidArgument: return "invalidArgument";
    case base::FailureKind::ioError: return "ioError";
    case base::FailureKind::usage: return "usage";
  }
  // Reached only by a value outside the listed kinds.
  return "unknown kind";
}

std::string describeFailure(const base::Failure& failure) {
  return std::string(kindName(failure.kind)) + " " + shown(failure.what());
}

std::int64_t countFrom(Reader& in) {
  constexpr std::uint64_t kLimit = 999'999'999'990ULL;
  // Remainders 0, 1 and 2 fall to the default, so three of eight selector values, and a used-up
  // input, give zero.
  switch (in.byte() % 8) {
    case 3: return in.byte() % 4;
    case 4: return in.byte();
    case 5: return static_cast<std::int64_t>(in.bytes(2));
    case 6: return static_cast<std::int64_t>(in.bytes(4) % kLimit);
    // Five bytes reach 2^40 - 1, about 1.0995 * 10^12, so the modulo matters here; four bytes stay
    // below the limit.
    case 7: return static_cast<std::int64_t>(in.bytes(5) % kLimit);
    default: return 0;
  }
}

char textByte(unsigned b) {
  // Moves 0 to 31 onto '@' to '_': 10 becomes 'J'.
  if (b < 32) return static_cast<char>(b + 64);
  if (b == 127) return '~';
  return static_cast<char>(b);
}

std::string textFrom(Reader& in, std::size_t length, bool slashAllowed) {
  std::string text;
  for (std::size_t k = 0; k < length; ++k) {
    // A used-up input yields byte 0, hence '@', so the text still reaches its full length.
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
  // A length byte of 25 gives one character, and a multiple of 12 an empty name. The - 1 leaves
  // out the terminating NUL.
  for (unsigned k = 0; k < length % 12; ++k) name += kChars[in.byte() % (sizeof kChars - 1)];
  return name;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += shown(name) + " ";
  return text;
}

}  // namespace fuzz
