/*
 * Turns one log line into a DOM object or into the fields a query asks for. Either way the line is
 * first copied into a padded buffer and read as it stands; only when simdjson reports bad UTF-8 is
 * it widened and read a second time. The buffer, the parsers and the widened flag live in the
 * caller's JsonLine, so a result holds only until the next read, and rawText must be asked before
 * then, since it goes by the flag of the last line. The rest lists simdjson's kernels and switches
 * the active one.
 */
#include "board_logs/json_line.h"

#include <algorithm>
#include <array>

#include "board_logs/on_demand_fields.h"

namespace board_logs {

namespace {

// Puts `line` into json.padded with simdjson's padding after it.
void pad(JsonLine& json, std::string_view line) {
  // Must be cleared for each line: left over from an earlier one, it would make rawText fold
  // genuine UTF-8 into single bytes.
  json.widened = false;
  json.padded.assign(line);
  json.padded.append(simdjson::SIMDJSON_PADDING, ' ');
}

// Puts `line` into json.padded with each byte of 128 or more as the UTF-8 of
// the Latin-1 character of that number, and the padding after it; returns the
// widened line's length.
std::size_t widen(JsonLine& json, std::string_view line) {
  json.widened = true;
  json.padded.clear();
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      json.padded += c;
    } else {
      // For example 0xF6 becomes 0xC3 (0xC0 | 3) and then 0xB6 (0x80 | 0x36).
      json.padded += static_cast<char>(0xC0 | byte >> 6);
      json.padded += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  // Taken before the padding goes on, because the parser is told the length of the text alone.
  const std::size_t length = json.padded.size();
  json.padded.append(simdjson::SIMDJSON_PADDING, ' ');
  return length;
}

bool parseObject(JsonLine& json, std::size_t length, simdjson::dom::object& object) {
  simdjson::dom::element element;
  // The false tells simdjson not to copy the text to make room for padding, which the buffer
  // already has.
  const simdjson::error_code error = json.parser.parse(json.padded.data(), length, false).get(element);
  return error == simdjson::SUCCESS && element.get_object().get(object) == simdjson::SUCCESS;
}

// The fields of `object` (at `depth`) that `keys` ask for, as readObject in
// on_demand_fields.cc takes them.
void takeFields(const simdjson::dom::object& object, const JsonQuery& query,
                const std::array<std::string_view, kMaxJsonKeys>& keys, std::size_t keyCount,
                std::array<JsonValue, kMaxJsonKeys>& values, std::array<JsonValue, kMaxJsonKeys>* innerValues) {
  std::array<bool, kMaxJsonKeys> taken{};
  for (const auto field : object) {
    std::size_t index = 0;
    while (index < keyCount && keys[index] != field.key) ++index;
    if (index == keyCount || (taken[index] && !query.lastOfDuplicates)) continue;
    taken[index] = true;
    const bool inner = innerValues != nullptr && index == query.inner;
    // With lastOfDuplicates an earlier object may have filled these; in
    // {"user":{"alias":"a"},"user":5} the alias must not outlive the object it came from.
    if (inner) innerValues->fill(JsonValue{});
    JsonValue& value = values[index];
    value = JsonValue{};
    // Stays so for arrays, booleans, null and numbers get_int64 refuses, such as 1.0 or
    // 9223372036854775808.
    value.kind = JsonKind::other;
    simdjson::dom::object child;
    if (field.value.get_string().get(value.text) == simdjson::SUCCESS) {
      value.kind = JsonKind::string;
    } else if (field.value.get_int64().get(value.integer) == simdjson::SUCCESS) {
      value.kind = JsonKind::integer;
    } else if (field.value.get_object().get(child) == simdjson::SUCCESS) {
      value.kind = JsonKind::object;
      // The null innerValues ends the descent after one level.
      if (inner) takeFields(child, query, query.innerKeys, query.innerKeyCount, *innerValues, nullptr);
    }
  }
}

}  // namespace

bool parseJsonObject(JsonLine& json, std::string_view line, simdjson::dom::object& object) {
  pad(json, line);
  simdjson::dom::element element;
  const simdjson::error_code error = json.parser.parse(json.padded.data(), line.size(), false).get(element);
  if (error != simdjson::UTF8_ERROR)
    return error == simdjson::SUCCESS && element.get_object().get(object) == simdjson::SUCCESS;
  return parseObject(json, widen(json, line), object);
}

bool readJsonFieldsDom(JsonLine& json, std::string_view line, const JsonQuery& query, JsonFields& fields) {
  // Reset before parsing, so that a refused line leaves the asked-for fields missing instead of
  // holding the previous line's.
  std::fill_n(fields.values.begin(), query.keyCount, JsonValue{});
  std::fill_n(fields.innerValues.begin(), query.innerKeyCount, JsonValue{});
  simdjson::dom::object object;
  if (!parseJsonObject(json, line, object)) return false;
  takeFields(object, query, query.keys, query.keyCount, fields.values, &fields.innerValues);
  return true;
}

bool readJsonFields(JsonLine& json, std::string_view line, const JsonQuery& query, JsonFields& fields) {
  if (!json.onDemand) json.onDemand = newOnDemandParser();
  pad(json, line);
  const JsonRead read = readOnDemandFields(*json.onDemand, json.padded.data(), line.size(), query, fields);
  if (read != JsonRead::notUtf8) return read == JsonRead::object;
  const std::size_t length = widen(json, line);
  // A line still refused after widening is given up, whatever the reason.
  return readOnDemandFields(*json.onDemand, json.padded.data(), length, query, fields) == JsonRead::object;
}

std::vector<const simdjson::implementation*> runnableJsonKernels() {
  // Until its first use the active implementation stands for the one to be
  // chosen; asked its name, simdjson chooses and puts it in its place.
  (void)simdjson::get_active_implementation()->name();
  const simdjson::implementation* chosen = simdjson::get_active_implementation();
  std::vector<const simdjson::implementation*> kernels{chosen};
  // A kernel the processor does not support must stay out, since running it could hit an illegal
  // instruction.
  for (const simdjson::implementation* kernel : simdjson::get_available_implementations())
    if (kernel != chosen && kernel->supported_by_runtime_system()) kernels.push_back(kernel);
  return kernels;
}

std::string_view jsonKernelName() { return simdjson::get_active_implementation()->name(); }

// The old implementation is saved before the body replaces it. The setting is global to the
// process, so nested scopes must end in reverse order.
JsonKernelScope::JsonKernelScope(const simdjson::implementation* kernel)
    : before(simdjson::get_active_implementation()) {
  simdjson::get_active_implementation() = kernel;
}

JsonKernelScope::~JsonKernelScope() { simdjson::get_active_implementation() = before; }

// The result is either `text` itself or a view of json.raw, which the next call for a widened line
// overwrites; `text` must therefore not point into json.raw.
std::string_view rawText(JsonLine& json, std::string_view text) {
  if (!json.widened) return text;
  json.raw.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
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
  // A missing key travels as an error through get_string, so one test covers both cases; a caller
  // cannot tell them from a field that holds an empty string.
  if (object[key].get_string().get(text) != simdjson::SUCCESS) return {};
  return text;
}

}  // namespace board_logs
