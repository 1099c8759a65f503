#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "board_logs/json_fields.h"
#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"
#include "board_logs/session_join.h"

namespace board_logs {

// The Unix seconds of an ISO-8601 time stamp "2025-03-05T03:15:07.123Z"
// (fraction optional; "Z" or an offset "+HH:MM"); nothing for other text.
std::optional<std::int64_t> isoSeconds(std::string_view text);

// True when `object` (a JSON line) is an ENiGMA½ record: a non-empty string
// `msg` and an ISO-8601 string `time`.
bool isEnigmaRecord(const simdjson::dom::object& object);

// The fields of a record that the reader takes, each the last of its name.
inline constexpr JsonQuery kEnigmaRecordQuery{
    .keys = {"level", "clientId", "msg", "time", "sessionId", "serverName", "username"},
    .keyCount = 7,
    .lastOfDuplicates = true};

// Reads ENiGMA½'s logs/enigma-bbs.log (and its rotations .0 to .2): one call
// per level-30 record whose msg reads `User "NAME" successfully logged in`,
// at its UTC `time` turned into local time or kept in UTC, named by its
// `username`, its connection from the `serverName` (Telnet, SSH, WebSocket)
// of the "Client connected" record of the same `sessionId` (before
// 2018-06-03 the same `clientId`), which `join` ties across files.
void readEnigmaLog(LineReader& lines, std::string_view fileName, const ReadOptions& options, SessionJoin* join,
                   const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
