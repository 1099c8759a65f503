#pragma once

#include <string_view>

#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"

namespace board_logs {

// True when `line` is one WWIV writes to its sysop log with fields of its
// own: a logon line ("4711: Carol Tester #12 19:15:07 03/04/2025   TELNET -
// 1 (2)"), a failed logon ("### ILLEGAL LOGON for MALLORY #0"), a logoff
// ("  Logged Off At 19:42:55", "Read: 12   Time on: 27 minutes.").
bool isWwivLine(std::string_view line);

// Where the caller's text of a WWIV line ends, its fixed fields standing
// after it: the name of a logon or failed logon line ends at its " #N";
// npos for any other line.
std::size_t wwivCallerTextEnd(std::string_view line);

// Reads WWIV's sysop log gfiles/YYMMDD.log: one call per logon line, at its
// own date and time, named as written before " #N", the connection from its
// speed word (TELNET and TELNET/PIPE `telnet`, SSH `ssh`, KB `local`); a
// log of failed logons and no call is marked kWwivFailedLogons.
void readWwivLog(LineReader& lines, std::string_view fileName, const ReadOptions& options, SessionJoin* join,
                 const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
