#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "board_logs/line_reader.h"
#include "board_logs/session_join.h"
#include "records/call_record.h"

namespace board_logs {

// How the readers take the logs' times.
struct ReadOptions {
  bool utc = false;  // UTC time stamps stay in UTC instead of local time by TZ
};

// The wordings of a format's versions that a reader met, as bits of
// ReadStats::variants.
enum ReadVariant : unsigned {
  kEnigmaSince2022Aug = 1u << 0,   // ENiGMA½ connect "Client connected on node N (…)", login `User "x" …`
  kEnigma2022MayToAug = 1u << 1,   // "Client connected (PORT/SERVER)", "User x successfully logged in"
  kEnigmaBefore2022May = 1u << 2,  // "Client connected", "Successful login"
  kWwivWords = 1u << 3,            // WWIV's connection words (TELNET, SSH, KB) in the logon line
  kWwivBps = 1u << 4,              // WWIV's bps numbers in the logon line, before 2021-02-27
  // A log of a kind that by its nature holds no call:
  kEnigmaNoSession = 1u << 5,   // ENiGMA½ records, none of a client's session (the web server's log)
  kMysticServerLog = 1u << 6,   // Mystic's server log (logs/server_telnet.log)
  kWwivFailedLogons = 1u << 7,  // WWIV's failed logons ("### ILLEGAL LOGON for NAME #N") and no call
};

// The ReadVariant bits that say why a log without a call holds none: it is
// of a kind that by its nature holds no call, or holds failed logons (a day
// of bots), not lines of an unknown version.
inline constexpr unsigned kNoCallsByNature = kEnigmaNoSession | kMysticServerLog | kWwivFailedLogons;

// What the readers met.
struct ReadStats {
  std::int64_t lines = 0;    // lines read, skipped ones included
  std::int64_t calls = 0;    // calls handed on
  std::int64_t skipped = 0;  // lines too long, truncated or not what the format says
  std::int64_t found = 0;    // calls found in the lines read, those still waiting for their connect line included
  unsigned variants = 0;     // ReadVariant bits
};

// Adds the counts of `more` to `stats`.
void addReadStats(ReadStats& stats, const ReadStats& more);

// The versions that `variants` names, as --verbose shows them ("wordings of
// 2022-05-07 to 2022-08-18"); empty when there is none.
std::string variantText(unsigned variants);

// A board log's reader: reads `lines` (of file `fileName`) to their end,
// handing every call to `sink` and counting it into `stats` (`calls`, and
// `found` as soon as it is found, a call still waiting for its connect line
// included); a reader whose logins take their connection from a connect line
// keeps in `join` what carries over from one file to the next of the same
// run (the sessions whose connect line has been read but not yet their
// login, and the logins still waiting for theirs), the others get none.
using BoardLogReader = void (*)(LineReader& lines, std::string_view fileName, const ReadOptions& options,
                                SessionJoin* join, const CallSink& sink, ReadStats& stats);

// Reads log `input` (named `fileName`) to its end by `read`, counting into
// `stats` what `read` counts and the lines read and skipped as too long.
void readLog(BoardLogReader read, const base::ByteSource& input, std::string_view fileName, const ReadOptions& options,
             SessionJoin* join, const CallSink& sink, ReadStats& stats);

// Hands on the calls still held in `join` (their connect lines were in no
// file read) with connection `other`, counted in `stats`, and empties it.
void finishReading(SessionJoin& join, const CallSink& sink, ReadStats& stats);

}  // namespace board_logs
