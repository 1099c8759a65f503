#pragma once

#include <simdjson.h>

#include <string_view>

#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"

namespace board_logs {

// True when `object` (a JSON line) is a Synchronet logon: an integer `time`
// and a `protocol` or a `user`.
bool isSynchronetJsonLogon(const simdjson::dom::object& object);

// Reads Synchronet's data/logon.jsonl (and its rotations logon.N.jsonl): one
// call per JSON line, at its `time` (Unix seconds) turned into local time or
// kept in UTC, named by `user.alias`, its connection from `protocol`, or
// without one (before 2024-06-09) from `user.connection`: Telnet, RLogin,
// SSH; HTTP and HTTPS (the web interface's logons) `web`; a number (a
// dial-up call through SexPOTS) `modem` at that many bps; Raw and others
// `other`.
void readSynchronetJsonLog(LineReader& lines, std::string_view fileName, const ReadOptions& options, SessionJoin* join,
                           const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
