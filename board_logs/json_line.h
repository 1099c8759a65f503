#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

namespace board_logs {

// One JSON line at a time, parsed by simdjson's DOM parser (its fastest
// kernel chosen at run time for the processor). A line that is not valid
// UTF-8 (Synchronet writes the user record's CP437 bytes raw) is parsed with
// each byte of 128 or more taken as the Latin-1 character of that number,
// and rawText gives those bytes back.
struct JsonLine {
  simdjson::dom::parser parser;
  std::string padded;     // the line and simdjson's padding
  bool widened = false;   // the line was not UTF-8 and was widened
  std::string raw;        // rawText's result
};

// Parses `line` into `object` (valid, like every value taken from it, until
// the next parse); false when the line is no whole JSON object.
bool parseJsonObject(JsonLine& json, std::string_view line, simdjson::dom::object& object);

// A string taken from the last parsed line as the file's bytes had it: for a
// widened line the characters U+0080..U+00FF turned back into single bytes.
std::string_view rawText(JsonLine& json, std::string_view text);

// The string of field `key` of `object`; empty when it is missing or not a
// string.
std::string_view stringField(const simdjson::dom::object& object, std::string_view key);

}  // namespace board_logs
