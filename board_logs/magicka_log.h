#pragma once

#include <string_view>

#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"
#include "board_logs/session_join.h"
#include "records/call_record.h"

namespace board_logs {

// True when `line` starts as every line of a Magicka log does
// ("19:15:07 [31337][192.0.2.10] ", or "19:15:07 [192.0.2.10] " before 2016-08).
bool isMagickaLine(std::string_view line);

// Where the caller's text of a Magicka line ends, its fixed text standing
// after it: the name of a "NAME logged in, on node N" line ends at " logged
// in, on node"; npos for any other line.
std::size_t magickaCallerTextEnd(std::string_view line);

// The date a Magicka log's name gives (YYYYMMDD.log, any directory before
// it); year 0 when the name gives none.
records::CallDate magickaFileDate(std::string_view fileName);

// Reads Magicka's logs/YYYYMMDD.log: one call per "NAME logged in, on node
// N" line, dated by the file name, its connection from the "Incoming Telnet
// (SSH) connection" line of the same process, which `join` ties across
// files.
void readMagickaLog(LineReader& lines, std::string_view fileName, const ReadOptions& options, SessionJoin* join,
                    const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
