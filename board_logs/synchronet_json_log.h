#pragma once

#include <simdjson.h>

#include <string_view>

#include "board_logs/json_fields.h"
#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"

namespace board_logs {

// True when `object` (a JSON line) is a Synchronet logon: an integer `time`
// and a `protocol` or a `user`.
bool isSynchronetJsonLogon(const simdjson::dom::object& object);

// The fields of a logon that a call needs: `time`, `protocol` and `user`
// (its `alias` and `connection`), each the first of its name.
inline constexpr JsonQuery kSynchronetLogonQuery{.keys = {"time", "protocol", "user"},
                                                 .keyCount = 3,
                                                 .inner = 2,
                                                 .innerKeys = {"alias", "connection"},
                                                 .innerKeyCount = 2};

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
