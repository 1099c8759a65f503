/*
 * Converts between code page 437 bytes and UTF-8, and prepares UTF-8 for display. Going to UTF-8
 * takes one glyph lookup per byte; the way back has no reverse table, so a non-ASCII character is
 * matched against the glyphs of bytes 128 to 255. The strict conversion gives up at the first
 * character without a byte, while the display functions put '?' for what they cannot show and
 * carry on.
 */
#include "graph/utf8_text.h"

#include "base/utf8.h"
#include "console/cp437.h"

namespace graph {

std::string utf8Text(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size() * 2);
  for (char c : cp437) text += console::cp437Glyph(static_cast<unsigned char>(c));
  return text;
}

namespace {

// The byte above 127 whose glyph starts `text`, -1 when there is none.
int glyphByteAt(std::string_view text) {
  for (int byte = 128; byte < 256; ++byte)
    if (text.starts_with(console::cp437Glyph(static_cast<unsigned char>(byte)))) return byte;
  return -1;
}

// The length of the UTF-8 sequence at the start of `text` by its lead byte
// and continuation bytes, 1 when they are no sequence.
std::size_t sequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  // The length is checked before the loop, which would otherwise read past the end of a cut-off
  // sequence.
  if (length > text.size() || (length == 1 && lead >= 0x80)) return 1;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 1;
  return length;
}

}  // namespace

std::optional<std::string> cp437Text(std::string_view utf8) {
  std::string text;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    if (c < 0x80) {
      // ASCII control bytes pass through unchanged here, unlike in cp437Shown.
      text += utf8[at++];
      continue;
    }
    const int found = glyphByteAt(utf8.substr(at));
    if (found < 0) return std::nullopt;
    at += std::string_view(console::cp437Glyph(static_cast<unsigned char>(found))).size();
    text += static_cast<char>(found);
  }
  return text;
}

std::string cp437Shown(std::string_view utf8) {
  std::string text;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    if (c < 0x80) {
      text += c >= 0x20 && c < 0x7F ? utf8[at] : '?';
      ++at;
      continue;
    }
    const int found = glyphByteAt(utf8.substr(at));
    if (found >= 0) {
      at += std::string_view(console::cp437Glyph(static_cast<unsigned char>(found))).size();
      text += static_cast<char>(found);
      continue;
    }
    // Stepping over the whole sequence gives one '?' per character: the three bytes of a euro sign
    // become a single '?', while a stray 0x9B is passed as one byte.
    at += sequenceLength(utf8.substr(at));
    text += '?';
  }
  return text;
}

std::string utf8Shown(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = base::utf8SequenceAt(utf8, at);
    if (length == 0 || base::isControlCharacter(utf8, at, length)) {
      text += '?';
      // A byte that starts no valid sequence is passed alone, so reading resumes at the very next
      // byte.
      at += length == 0 ? 1 : length;
      continue;
    }
    if (!base::isHiddenFormatCharacter(utf8, at, length)) text.append(utf8.substr(at, length));
    at += length;
  }
  return text;
}

}  // namespace graph
