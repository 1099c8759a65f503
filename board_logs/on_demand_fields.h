#pragma once

// The fields of a JSON line read by simdjson's On-Demand parser, held to
// what its DOM parser takes (json_line.h wraps it).

#include <simdjson.h>

#include <cstddef>
#include <memory>

#include "board_logs/json_fields.h"

namespace board_logs {

// What readOnDemandFields made of a line.
enum class JsonRead { object, notObject, notUtf8 };

// A new On-Demand parser for readOnDemandFields, allocated now, so that its
// first stage runs on simdjson's active implementation of this moment.
std::unique_ptr<simdjson::ondemand::parser> newOnDemandParser();

// Reads the fields `query` asks of the JSON text of `length` bytes at `text`
// (followed by simdjson's padding): object when it is one whole JSON object
// that simdjson's DOM parser takes too, notUtf8 when it is no UTF-8, else
// notObject.
JsonRead readOnDemandFields(simdjson::ondemand::parser& parser, const char* text, std::size_t length,
                            const JsonQuery& query, JsonFields& fields);

}  // namespace board_logs
