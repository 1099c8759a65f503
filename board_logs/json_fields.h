#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace board_logs {

// The most keys a reader asks of an object (and of the object inside it).
inline constexpr std::size_t kMaxJsonKeys = 8;

// What a field's value is, as simdjson's DOM types it: a string, an integer
// that get_int64 takes (not one above INT64_MAX, not a number with a
// fraction or an exponent), an object, another value, or no such field.
enum class JsonKind : std::uint8_t { missing, string, integer, object, other };

// The value of a field a reader asked for.
struct JsonValue {
  JsonKind kind = JsonKind::missing;
  std::string_view text;     // a string's characters, valid until the next line is read
  std::int64_t integer = 0;  // an integer's value
};

// The fields a reader takes from a JSON object line: `keys` of the object,
// each at its first occurrence (or, with lastOfDuplicates, its last), and
// when the value taken of keys[inner] is an object, `innerKeys` of it the
// same way. A key is compared with the field's name unescaped.
struct JsonQuery {
  std::array<std::string_view, kMaxJsonKeys> keys{};
  std::size_t keyCount = 0;
  bool lastOfDuplicates = false;
  std::size_t inner = kMaxJsonKeys;  // none
  std::array<std::string_view, kMaxJsonKeys> innerKeys{};
  std::size_t innerKeyCount = 0;
};

// The values of a query's keys, in its order.
struct JsonFields {
  std::array<JsonValue, kMaxJsonKeys> values{};
  std::array<JsonValue, kMaxJsonKeys> innerValues{};
};

// A value's string, empty when it is missing or no string.
inline std::string_view textOf(const JsonValue& value) {
  return value.kind == JsonKind::string ? value.text : std::string_view{};
}

}  // namespace board_logs
