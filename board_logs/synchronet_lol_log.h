#pragma once

#include <string_view>

#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"
#include "records/call_record.h"

namespace board_logs {

// True when `line` is a line of Synchronet's logoff list MMDDYY.lol: the
// alias in 25 columns, then the node, the connection, the logon and logoff
// times and the minutes and counts ("Carol Tester              2  Telnet
// 19:15 19:42  27 12  1  0  0  0  3").
bool isSynchronetLolLine(std::string_view line);

// The logon date a logoff list's name gives (MMDDYY.lol, any directory
// before it; a two-digit year from 1990 to 2089); year 0 when the name gives
// none.
records::CallDate synchronetLolFileDate(std::string_view fileName);

// Reads Synchronet's logoff list data/logs/MMDDYY.lol: one call per line (a
// non-sysop's logon that ended), dated by the file name, at its logon time,
// named by its alias, the connection from its connection column (Telnet,
// SSH, RLogin; the bps digits of a SexPOTS dial-up call `modem` at that
// speed; Raw, SFTP and others `other`).
void readSynchronetLolLog(LineReader& lines, std::string_view fileName, const ReadOptions& options, SessionJoin* join,
                          const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
