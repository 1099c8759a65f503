#pragma once

#include <simdjson.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "board_logs/json_fields.h"

namespace board_logs {

struct JsonKernel;
struct OnDemandParser;

// Frees a kernel's On-Demand parser.
struct FreeOnDemandParser {
  void operator()(OnDemandParser* parser) const;
};

// One JSON line at a time, parsed whole by simdjson's DOM parser, or read
// field by field by its On-Demand parser through the kernel chosen for the
// processor, which takes the same lines (simdjson's first stage, the same for
// both, its fastest kernel chosen at run time). A line that is not valid
// UTF-8 (Synchronet writes the user record's CP437 bytes raw) is read with
// each byte of 128 or more taken as the Latin-1 character of that number,
// and rawText gives those bytes back.
struct JsonLine {
  simdjson::dom::parser parser;
  std::string padded;    // the line and simdjson's padding
  bool widened = false;  // the line was not UTF-8 and was widened
  std::string raw;       // rawText's result
  // The On-Demand parser of the kernel read with last, made at its first read.
  std::unique_ptr<OnDemandParser, FreeOnDemandParser> onDemand;
};

// Parses `line` into `object` (valid, like every value taken from it, until
// the next parse); false when the line is no whole JSON object.
bool parseJsonObject(JsonLine& json, std::string_view line, simdjson::dom::object& object);

// Reads the fields `query` asks of `line` into the first keyCount values
// and innerKeyCount inner values of `fields` (valid, like their strings,
// until the next read) by simdjson's On-Demand parser through the kernel
// chosen for this processor; false, as parseJsonObject, when the line is no
// whole JSON object.
bool readJsonFields(JsonLine& json, std::string_view line, const JsonQuery& query, JsonFields& fields);

// readJsonFields through the DOM parser: the reference the kernels are held to.
bool readJsonFieldsDom(JsonLine& json, std::string_view line, const JsonQuery& query, JsonFields& fields);

// readJsonFields through the given kernel, which must run on this processor.
bool readJsonFieldsWith(const JsonKernel& kernel, JsonLine& json, std::string_view line, const JsonQuery& query,
                        JsonFields& fields);

// The kernels built that run on this processor, the chosen one first.
std::span<const JsonKernel* const> runnableJsonKernels();

// simdjson's name of the kernel readJsonFields reads with ("haswell", "fallback", "arm64").
std::string_view jsonKernelName();

// A string taken from the last parsed line as the file's bytes had it: for a
// widened line the characters U+0080..U+00FF turned back into single bytes.
std::string_view rawText(JsonLine& json, std::string_view text);

// The string of field `key` of `object`; empty when it is missing or not a
// string.
std::string_view stringField(const simdjson::dom::object& object, std::string_view key);

}  // namespace board_logs
