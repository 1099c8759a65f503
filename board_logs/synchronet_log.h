#pragma once

#include <string_view>

#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"

namespace board_logs {

// True when `line` is the first line of a session block of Synchronet's
// daily log ("@  07:15p  Tue Mar 04 2025            Node   2").
bool isSynchronetHeader(std::string_view line);

// Reads Synchronet's daily log data/logs/MMDDYY.log: one call per session
// block that holds a "++" logon line (a new-user registration's "N" lines
// alone are none), at the connect time
// and date of its header, with the alias of its first "++" line and the
// connection of its "@+" line ("@S ... at N bps": a dial-up call at N bps).
void readSynchronetLog(LineReader& lines, std::string_view fileName, const ReadOptions& options, SessionJoin* join,
                       const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
