/*
 * Parses each line with simdjson from a padded copy kept in JsonLine. If that fails as UTF-8, the
 * line is widened to two-byte sequences and parsed once more, and the widened flag tells rawText
 * whether strings from this parse need folding back.
 */
#include "board_logs/json_line.h"

namespace board_logs {

namespace {

bool parseObject(JsonLine& json, std::size_t length, simdjson::dom::object& object) {
  simdjson::dom::element element;
  const simdjson::error_code error = json.parser.parse(json.padded.data(), length, false).get(element);
  if (error == simdjson::UTF8_ERROR) return false;
  return error == simdjson::SUCCESS && element.get_object().get(object) == simdjson::SUCCESS;
}

}  // namespace

bool parseJsonObject(JsonLine& json, std::string_view line, simdjson::dom::object& object) {
  json.widened = false;
  json.padded.assign(line);
  // simdjson may read past the end of its input, and the false below stops it from making a padded
  // copy itself.
  json.padded.append(simdjson::SIMDJSON_PADDING, ' ');
  simdjson::dom::element element;
  const simdjson::error_code error = json.parser.parse(json.padded.data(), line.size(), false).get(element);
  if (error != simdjson::UTF8_ERROR)
    return error == simdjson::SUCCESS && element.get_object().get(object) == simdjson::SUCCESS;
  json.widened = true;
  json.padded.clear();
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      json.padded += c;
    } else {
      // 0x81 becomes C2 81 and 0xFF becomes C3 BF.
      json.padded += static_cast<char>(0xC0 | byte >> 6);
      json.padded += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  const std::size_t length = json.padded.size();
  json.padded.append(simdjson::SIMDJSON_PADDING, ' ');
  return parseObject(json, length, object);
}

// Unwidened text comes back as the caller's own view; otherwise the view points into json.raw and
// lasts until the next widened call refills it.
std::string_view rawText(JsonLine& json, std::string_view text) {
  if (!json.widened) return text;
  json.raw.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
      // C3 A9 folds to 0xC0 | 0x29, which is 0xE9.
      json.raw += static_cast<char>((byte & 0x03) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    } else {
      json.raw += text[i];
    }
  }
  return json.raw;
}

std::string_view stringField(const simdjson::dom::object& object, std::string_view key) {
  std::string_view text;
  if (object[key].get_string().get(text) != simdjson::SUCCESS) return {};
  return text;
}

}  // namespace board_logs
