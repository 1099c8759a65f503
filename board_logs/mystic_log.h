#pragma once

#include <string_view>

#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"

namespace board_logs {

// True when `line` starts as every dated line of a Mystic node log does
// ("Mar 04 2025 19:15 "; before 1.10 A37 "03/04/13 19:15 "), or as a line
// of its server log does ("Mar 04 19:15 0 ").
bool isMysticLine(std::string_view line);

// Where the caller's text of a Mystic line ends, its fixed text standing
// after it: the handle of a "NAME logged in" line ends at " logged in";
// npos for any other line.
std::size_t mysticCallerTextEnd(std::string_view line);

// Reads Mystic's logs/node<N>.log: one call per "NAME logged in" line (the
// whole text after the stamp; a "Chat Page: REASON" line is none, whatever
// the caller's reason ends in) and per "Created Account: NAME" line, at its
// own date and time (before 1.10 A37, logs/sysop.<node>: one call per
// "User: NAME logged in" line; the server log's lines are none); the connection is
// `local` after "Connect from  ()" (no address), `telnet` after a connect
// from an address, `other` without a connect line in the session.
void readMysticLog(LineReader& lines, std::string_view fileName, const ReadOptions& options, SessionJoin* join,
                   const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
