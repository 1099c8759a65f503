#include "console/charset.h"

#include <langinfo.h>

#include <array>
#include <cstdlib>

#include "console/cp437.h"

namespace console {

namespace {

// One byte string per byte value, for views of a single byte.
constexpr std::array<char, 256> kBytes = [] {
  std::array<char, 256> bytes{};
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return bytes;
}();

std::string_view byteView(unsigned char ch) { return {&kBytes[ch], 1}; }

// The ASCII form of a code page 437 byte, '?' when it has none.
char asciiForm(unsigned char ch) {
  if (ch >= 32 && ch < 127) return static_cast<char>(ch);
  // clang-format off
  switch (ch) {
    case 0: case 255: return ' ';                               // blank, no-break space
    case 176: case 177: case 178: case 219: case 220: case 221:  // shades and blocks
    case 222: case 223: case 254: return '#';                   // the bar without PC graphics
    case 179: return '!';                                       // the graph's axis
    case 196: case 192: return '-';                             // the base line and its corner
    case 205: return '=';
    case 186: return '|';
    default: break;
  }
  // clang-format on
  // Every other line-drawing piece: corners, tees and crossings.
  if (ch >= 180 && ch <= 218) return '+';
  return '?';
}

bool pcAnsiTerm(std::string_view term) {
  for (const std::string_view name : {"ansi-bbs", "pcansi", "syncterm", "scoansi"}) {
    if (term == name) return true;
    if (term.size() > name.size() && term.starts_with(name) && term[name.size()] == '-') return true;
  }
  return false;
}

// A codeset name compared without case, '-' and '_' ("UTF-8", "utf8").
std::string squeezed(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace

Charset charsetFor(std::string_view codeset, const char* term) {
  if (term != nullptr && pcAnsiTerm(term)) return Charset::cp437;
  const std::string name = squeezed(codeset);
  if (name == "UTF8") return Charset::utf8;
  if (name == "CP437" || name == "IBM437") return Charset::cp437;
  return Charset::ascii;
}

Charset terminalCharset() { return charsetFor(nl_langinfo(CODESET), std::getenv("TERM")); }

std::string_view glyphIn(Charset charset, unsigned char ch) {
  switch (charset) {
    case Charset::utf8: return cp437Glyph(ch);
    case Charset::cp437:
      if (ch == 0) return " ";
      if (ch < 32 || ch == 127) return "?";  // never a control on the terminal
      return byteView(ch);
    case Charset::ascii: break;
  }
  return byteView(static_cast<unsigned char>(asciiForm(ch)));
}

std::string textIn(Charset charset, std::string_view text) {
  std::string out;
  out.reserve(text.size() * (charset == Charset::utf8 ? 3 : 1));
  for (const char c : text) out += glyphIn(charset, static_cast<unsigned char>(c));
  return out;
}

}  // namespace console
