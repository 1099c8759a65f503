#pragma once

#include <simdjson.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board_logs/json_fields.h"

namespace board_logs {

// One JSON line at a time, parsed whole by simdjson's DOM parser, or read
// field by field by its On-Demand parser, which takes the same lines. Both
// run their first stage on simdjson's implementation (its kernel) chosen at
// run time for the processor, the active one when each parser is first
// used. A line that is not valid UTF-8 (Synchronet writes the user record's
// CP437 bytes raw) is read with each byte of 128 or more taken as the
// Latin-1 character of that number, and rawText gives those bytes back.
struct JsonLine {
  simdjson::dom::parser parser;
  std::string padded;    // the line and simdjson's padding
  bool widened = false;  // the line was not UTF-8 and was widened
  std::string raw;       // rawText's result
  // The On-Demand parser, made at the first read.
  std::unique_ptr<simdjson::ondemand::parser> onDemand;
};

// Parses `line` into `object` (valid, like every value taken from it, until
// the next parse); false when the line is no whole JSON object.
bool parseJsonObject(JsonLine& json, std::string_view line, simdjson::dom::object& object);

// Reads the fields `query` asks of `line` into the first keyCount values
// and innerKeyCount inner values of `fields` (valid, like their strings,
// until the next read) by simdjson's On-Demand parser; false, as
// parseJsonObject, when the line is no whole JSON object.
bool readJsonFields(JsonLine& json, std::string_view line, const JsonQuery& query, JsonFields& fields);

// readJsonFields through the DOM parser: the reference the On-Demand reading is held to.
bool readJsonFieldsDom(JsonLine& json, std::string_view line, const JsonQuery& query, JsonFields& fields);

// simdjson's implementations that run on this processor, its active one
// first (its own choice, settled by this call if not yet, unless a
// JsonKernelScope holds another): the kernels the checks and the benchmark
// read with in turn.
std::vector<const simdjson::implementation*> runnableJsonKernels();

// simdjson's name of its active implementation, the one it chose for this
// processor unless a JsonKernelScope holds another ("icelake", "haswell",
// "westmere", "fallback", "arm64", ...).
std::string_view jsonKernelName();

// While it lives, `kernel` is simdjson's active implementation, and the one
// before comes back when it goes: parsers first used meanwhile, such as a
// new JsonLine's, run on it ever after. For the checks and the benchmark,
// while no other thread parses.
struct JsonKernelScope {
  const simdjson::implementation* before;
  explicit JsonKernelScope(const simdjson::implementation* kernel);
  ~JsonKernelScope();
  JsonKernelScope(const JsonKernelScope&) = delete;
  JsonKernelScope& operator=(const JsonKernelScope&) = delete;
};

// A string taken from the last parsed line as the file's bytes had it: for a
// widened line the characters U+0080..U+00FF turned back into single bytes.
std::string_view rawText(JsonLine& json, std::string_view text);

// The string of field `key` of `object`; empty when it is missing or not a
// string.
std::string_view stringField(const simdjson::dom::object& object, std::string_view key);

}  // namespace board_logs
