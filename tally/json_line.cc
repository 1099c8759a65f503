/*
 * Parses one log line as JSON with simdjson and copes with lines that are not valid UTF-8. Such a
 * line is read as Latin-1, rewritten as UTF-8 in the same buffer and parsed again, and the
 * `widened` flag tells rawText to turn its strings back into the log's bytes. The document and its
 * strings depend on the JsonLine, so use them before the next line is parsed with it.
 */
#include "tally/json_line.h"

namespace tally {

simdjson::simdjson_result<simdjson::ondemand::document> parseJsonLine(JsonLine& json, std::string_view line) {
  json.widened = false;
  json.padded.assign(line);
  json.padded.append(simdjson::SIMDJSON_PADDING, ' ');
  auto document = json.parser.iterate(json.padded.data(), line.size(), json.padded.size());
  if (document.error() != simdjson::UTF8_ERROR) return document;
  json.widened = true;
  json.padded.clear();
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      json.padded += c;
    } else {
      // 0xE9 becomes 0xC3 0xA9.
      json.padded += static_cast<char>(0xC0 | byte >> 6);
      json.padded += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  const std::size_t length = json.padded.size();
  json.padded.append(simdjson::SIMDJSON_PADDING, ' ');
  return json.parser.iterate(json.padded.data(), length, json.padded.size());
}

std::string_view rawText(JsonLine& json, std::string_view text) {
  if (!json.widened) return text;
  json.raw.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
      // Undoes the widening: 0xC3 0xA9 gives 0xE9 again.
      json.raw += static_cast<char>((byte & 0x03) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    } else {
      json.raw += text[i];
    }
  }
  return json.raw;
}

std::string_view stringField(simdjson::ondemand::object& object, std::string_view key) {
  std::string_view text;
  // A missing field and a non-string one both read as empty.
  if (object.find_field_unordered(key).get_string().get(text) != simdjson::SUCCESS) return {};
  return text;
}

}  // namespace tally
