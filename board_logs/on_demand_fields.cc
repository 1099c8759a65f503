// The On-Demand reading of a JSON line's fields. It runs in
// simdjson::ondemand, the walk compiled for the target's baseline, over the
// first stage of simdjson's implementation chosen at run time (the parser's
// allocation takes the active one): the one place the instruction set is
// chosen.
//
// simdjson's On-Demand front end checks only what it reads; the DOM parser
// takes a line only when all of it is JSON. So every value is walked to its
// end here and judged as the DOM's second stage judges it (simdjson's first
// stage, the same for both, has already checked the UTF-8, the strings'
// quotes and their control characters): the structure (the colon after each
// key, the commas, brackets that match), every number and atom, the depth
// (non-empty objects and arrays nested to the DOM's limit), nothing after the
// object; and every string and key that holds a backslash unescaped (without
// one no string can be badly escaped).

#include "board_logs/on_demand_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace board_logs {

namespace {

namespace ondemand = simdjson::ondemand;

// The DOM's limit: an object or array that holds something may not be this
// deep (the line's object is at depth 1; empty ones do not count).
constexpr std::size_t kDomDepthLimit = simdjson::DEFAULT_MAX_DEPTH;

// Where a line's backslashes are, for the strings and keys walked in order.
struct Walk {
  const char* end = nullptr;        // the line's end
  const char* backslash = nullptr;  // the first backslash at or after the last string asked of, or `end`

  // Whether the string or key whose characters begin at `at` holds a
  // backslash: one before its first quote (a quote inside it is escaped,
  // so a backslash comes first; stage 1 found every string closed).
  bool escaped(const char* at) {
    if (backslash < at) {
      const void* found = std::memchr(at, '\\', static_cast<std::size_t>(end - at));
      backslash = found != nullptr ? static_cast<const char*>(found) : end;
    }
    if (backslash == end) return false;
    // A quote before the backslash ends the string first.
    while (at < backslash && *at != '"') ++at;
    return at == backslash;
  }
};

bool walkObject(Walk& walk, ondemand::object object, std::size_t depth);
bool walkArray(Walk& walk, ondemand::array array, std::size_t depth);

// A value at `depth` (that of an object or array it is), walked to its end;
// a number need not be consumed, the iteration around it skips it. Inlined
// in each loop, the scalars most fields hold cost no call.
simdjson_inline bool walkValue(Walk& walk, ondemand::value value, std::size_t depth) {
  ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return false;
  switch (type) {
    case ondemand::json_type::object: {
      ondemand::object object;
      return value.get_object().get(object) == simdjson::SUCCESS && walkObject(walk, object, depth);
    }
    case ondemand::json_type::array: {
      ondemand::array array;
      return value.get_array().get(array) == simdjson::SUCCESS && walkArray(walk, array, depth);
    }
    case ondemand::json_type::string: {
      // Taken even when it need not be unescaped: a string left for the
      // iteration to skip, and a colon after it, would be skipped as a key.
      ondemand::raw_json_string raw;
      if (value.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
      std::string_view text;
      return !walk.escaped(raw.raw()) || value.get_string().get(text) == simdjson::SUCCESS;
    }
    case ondemand::json_type::number: {
      ondemand::number number;
      return value.get_number().get(number) == simdjson::SUCCESS;
    }
    case ondemand::json_type::boolean: {
      bool truth = false;
      return value.get_bool().get(truth) == simdjson::SUCCESS;
    }
    case ondemand::json_type::null: {
      bool null = false;
      return value.is_null().get(null) == simdjson::SUCCESS && null;
    }
  }
  return false;
}

// An object at `depth`, walked to its end.
bool walkObject(Walk& walk, ondemand::object object, std::size_t depth) {
  bool first = true;
  for (auto result : object) {
    ondemand::field field;
    if (std::move(result).get(field) != simdjson::SUCCESS) return false;
    if (first && depth >= kDomDepthLimit) return false;
    first = false;
    std::string_view key;
    if (walk.escaped(field.key().raw()) && field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (!walkValue(walk, field.value(), depth + 1)) return false;
  }
  return true;
}

// An array at `depth`, walked to its end.
bool walkArray(Walk& walk, ondemand::array array, std::size_t depth) {
  bool first = true;
  for (auto result : array) {
    ondemand::value element;
    if (std::move(result).get(element) != simdjson::SUCCESS) return false;
    if (first && depth >= kDomDepthLimit) return false;
    first = false;
    if (!walkValue(walk, element, depth + 1)) return false;
  }
  return true;
}

// The value of a field asked for, at `depth`, walked to its end; an object
// is walked here only when it is not read field by field (`inner`).
bool takeValue(Walk& walk, ondemand::value value, std::size_t depth, JsonValue& out, bool& isObject) {
  ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return false;
  isObject = false;
  out = JsonValue{};
  out.kind = JsonKind::other;
  switch (type) {
    case ondemand::json_type::string: {
      // Without a backslash a string is its characters in the line, up to
      // its closing quote: the last one of its token, which runs from its
      // opening quote to the next token (stage 1 found the string closed,
      // so only blanks may follow that quote).
      out.kind = JsonKind::string;
      const std::string_view token = value.raw_json_token();
      ondemand::raw_json_string raw;
      if (value.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
      if (walk.escaped(raw.raw())) return value.get_string().get(out.text) == simdjson::SUCCESS;
      std::size_t quote = token.size() - 1;
      while (token[quote] != '"') --quote;
      out.text = token.substr(1, quote - 1);
      return true;
    }
    case ondemand::json_type::number: {
      ondemand::number number;
      if (value.get_number().get(number) != simdjson::SUCCESS) return false;
      if (number.get_number_type() == ondemand::number_type::signed_integer) {
        out.kind = JsonKind::integer;
        out.integer = number.get_int64();
      }
      return true;
    }
    case ondemand::json_type::object:
      out.kind = JsonKind::object;
      isObject = true;
      return true;
    default: return walkValue(walk, value, depth);
  }
}

// The index of `key` among `keys`, or kMaxJsonKeys.
std::size_t indexOf(const std::array<std::string_view, kMaxJsonKeys>& keys, std::size_t count, std::string_view key) {
  for (std::size_t i = 0; i < count; ++i)
    if (keys[i] == key) return i;
  return kMaxJsonKeys;
}

// The index among `keys` of the key whose characters follow its opening
// quote at `raw` in a line without a backslash (the key ends at the next
// quote; the padding after the line covers a short key's length), or
// kMaxJsonKeys.
std::size_t indexOfRaw(const std::array<std::string_view, kMaxJsonKeys>& keys, std::size_t count,
                       const std::array<std::uint64_t, 4>& firstBytes, const char* raw) {
  const auto first = static_cast<unsigned char>(raw[0]);
  if ((firstBytes[first >> 6] >> (first & 63) & 1) == 0) return kMaxJsonKeys;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view key = keys[i];
    if (raw[key.size()] != '"') continue;
    std::size_t at = 0;
    while (at < key.size() && raw[at] == key[at]) ++at;
    if (at == key.size()) return i;
  }
  return kMaxJsonKeys;
}

// An object at `depth` walked to its end, the values of `keys` taken (and,
// with `innerValues`, of the query's innerKeys in the object taken of its
// inner key).
bool readObject(Walk& walk, ondemand::object object, std::size_t depth, const JsonQuery& query,
                const std::array<std::string_view, kMaxJsonKeys>& keys, std::size_t keyCount,
                std::array<JsonValue, kMaxJsonKeys>& values, std::array<JsonValue, kMaxJsonKeys>* innerValues) {
  std::array<bool, kMaxJsonKeys> taken{};
  // The first bytes of the keys, a bit each: most names are none of them.
  std::array<std::uint64_t, 4> firstBytes{};
  for (std::size_t i = 0; i < keyCount; ++i) {
    const auto byte = static_cast<unsigned char>(keys[i].empty() ? '"' : keys[i][0]);
    firstBytes[byte >> 6] |= std::uint64_t{1} << (byte & 63);
  }
  bool first = true;
  for (auto result : object) {
    ondemand::field field;
    if (std::move(result).get(field) != simdjson::SUCCESS) return false;
    if (first && depth >= kDomDepthLimit) return false;
    first = false;
    std::size_t index = kMaxJsonKeys;
    if (walk.escaped(field.key().raw())) {
      std::string_view key;
      if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
      index = indexOf(keys, keyCount, key);
    } else {
      index = indexOfRaw(keys, keyCount, firstBytes, field.key().raw());
    }
    if (index == kMaxJsonKeys || (taken[index] && !query.lastOfDuplicates)) {
      if (!walkValue(walk, field.value(), depth + 1)) return false;
      continue;
    }
    taken[index] = true;
    const bool inner = innerValues != nullptr && index == query.inner;
    if (inner) innerValues->fill(JsonValue{});
    bool isObject = false;
    ondemand::value value = field.value();
    if (!takeValue(walk, value, depth + 1, values[index], isObject)) return false;
    if (!isObject) continue;
    ondemand::object child;
    if (value.get_object().get(child) != simdjson::SUCCESS) return false;
    if (!(inner ? readObject(walk, child, depth + 1, query, query.innerKeys, query.innerKeyCount, *innerValues, nullptr)
                : walkObject(walk, child, depth + 1)))
      return false;
  }
  return true;
}

}  // namespace

// A parser whose depth is one above the DOM's limit: the walk starts an
// object or array one deeper than the DOM takes before it refuses the line
// (simdjson's development checks hold its depth to its limit).
std::unique_ptr<ondemand::parser> newOnDemandParser() {
  auto parser = std::make_unique<ondemand::parser>();
  if (parser->allocate(simdjson::SIMDJSON_PADDING, kDomDepthLimit + 1) != simdjson::SUCCESS) throw std::bad_alloc();
  return parser;
}

JsonRead readOnDemandFields(ondemand::parser& parser, const char* text, std::size_t length, const JsonQuery& query,
                            JsonFields& fields) {
  std::fill_n(fields.values.begin(), query.keyCount, JsonValue{});
  std::fill_n(fields.innerValues.begin(), query.innerKeyCount, JsonValue{});
  ondemand::document document;
  const simdjson::error_code error = parser.iterate(text, length, length + simdjson::SIMDJSON_PADDING).get(document);
  if (error == simdjson::UTF8_ERROR) return JsonRead::notUtf8;
  if (error != simdjson::SUCCESS) return JsonRead::notObject;
  Walk walk{.end = text + length, .backslash = text};
  ondemand::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return JsonRead::notObject;
  if (!readObject(walk, object, 1, query, query.keys, query.keyCount, fields.values, &fields.innerValues))
    return JsonRead::notObject;
  // Nothing may follow the object.
  const char* rest = nullptr;
  return document.current_location().get(rest) == simdjson::OUT_OF_BOUNDS ? JsonRead::object : JsonRead::notObject;
}

}  // namespace board_logs
