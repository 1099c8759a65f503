#pragma once

#include <cstdint>
#include <string_view>

#include "tally/call_record.h"
#include "tally/log_format.h"
#include "tally/log_input.h"
#include "tally/session_join.h"

namespace tally {

// How the readers take the logs' times.
struct ReadOptions {
  bool utc = false;  // UTC time stamps stay in UTC instead of local time by TZ
};

// What the readers met.
struct ReadStats {
  std::int64_t lines = 0;    // lines read, skipped ones included
  std::int64_t calls = 0;    // calls handed on
  std::int64_t skipped = 0;  // lines too long, truncated or not what the format says
};

// What carries over from one file to the next of the same run: the sessions
// whose connect line has been read but not yet their login, and the logins
// still waiting for theirs.
struct ReadState {
  SessionJoin enigma;
  SessionJoin magicka;
};

// Reads log `input` (named `fileName`) of `format` to its end, handing every
// call to `sink` (one whose connect line is in a file not yet read waits for
// it, or for finishReading) and counting into `stats`; `callers` is not read
// here (an invalid-argument failure), a read error is an input/output failure.
void readCalls(LogFormat format, const LogInput& input, std::string_view fileName, const ReadOptions& options,
               ReadState& state, const CallSink& sink, ReadStats& stats);

// Hands on the calls still held in `state` (their connect lines were in no
// file read) with connection `other`, and empties it.
void finishReading(ReadState& state, const CallSink& sink, ReadStats& stats);

}  // namespace tally
