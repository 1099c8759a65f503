#pragma once

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/hourgraph/log_counters.h"
#include "base/byte_source.h"
#include "base/log_input.h"
#include "board_logs/enigma_log.h"
#include "board_logs/log_readers.h"
#include "board_logs/magicka_log.h"
#include "board_logs/mystic_log.h"
#include "board_logs/synchronet_json_log.h"
#include "board_logs/synchronet_log.h"
#include "board_logs/synchronet_lol_log.h"
#include "board_logs/wwiv_log.h"
#include "callers_log/callers_log_reader.h"

namespace app {

// Which of Synchronet's sources of the same calls a format is, for the
// warning when two are read for the same days.
enum class SynchronetSource { none, dailyLogs, logonList, logoffLists };

// One log format hourgraph reads: its name, how its lines are recognised, its
// reader and counter, and what the reading asks of it.
struct LogFormatRow {
  // As --format takes it and --verbose shows it.
  std::string_view name;
  // A text line it may have written (a text log), or a JSON object line it
  // may have written (a JSON log).
  bool (*claimsLine)(std::string_view line) = nullptr;
  bool (*claimsJson)(const simdjson::dom::object& object) = nullptr;
  // Where the caller's text of a line of it ends when its own fixed text
  // stands after it (npos when not): a callers log's marker before that is
  // in the caller's text, and the line is this format's alone.
  std::size_t (*callerTextEnd)(std::string_view line) = nullptr;
  // Its mark may stand anywhere in a line and its caller's name starts its
  // lines, so that any other log's line start may be a name in it: a line it
  // and another claim decides nothing, and a file of such lines alone is it.
  bool claimsAnywhere = false;
  // Never recognised, only named by --format (its lines are calls another
  // log of the package already holds).
  bool namedOnly = false;
  // Its call reader, which hands on its calls one by one (the history's
  // reading, and countCalls).
  CallReader readCalls = nullptr;
  // Its counter, which counts a log of it into a part of its own.
  LogCounter count = nullptr;
  // Which bytes end its lines, for a reading that stops at the end of its
  // last complete line.
  base::LineEnds lineEnds = base::LineEnds::lf;
  // Its counter tallies the plain file itself from where it stands (the
  // callers log's fast tally, with segments on threads of its own over a
  // large file): it counts on the calling thread rather than on a worker, a
  // pipe of it is left whole rather than its first bytes taken to look for
  // gzip, and a plain file of it is gone back to its start after recognition.
  bool talliesWholeFile = false;
  // A board package's log, read by a board_logs reader (`read`): counted
  // with the lines of its connections, its period running from the earliest
  // to the latest date (the callers log's from its first to its last record;
  // a flag, not `read` being null: a function's address is no constant
  // expression where the sanitizers keep null checks).
  bool boardLog = false;
  // Its board-log reader; nothing for the callers log.
  board_logs::BoardLogReader read = nullptr;
  // Its logins wait for their connect lines, across files too.
  bool joinsSessions = false;
  // Its calls span lines (Synchronet's session blocks), so that a reading
  // on from a line end may start inside one.
  bool callsSpanLines = false;
  // One of Synchronet's two sources of its calls.
  SynchronetSource synchronet = SynchronetSource::none;
  // Its names are UTF-8 text.
  bool utf8Names = false;
};

// Every format, a row each, in the order --format lists them and --verbose
// counts them; on a tie in recognition the earlier row wins.
inline constexpr LogFormatRow kLogFormats[] = {
    {.name = "callers",
     .claimsLine = callers_log::isCallersRecordLine,
     .claimsAnywhere = true,
     .readCalls = readCallersLogCalls,
     .count = countCallersLog,
     .lineEnds = base::LineEnds::crLfOrCtrlZ,
     .talliesWholeFile = true},
    {.name = "synchronet",
     .claimsLine = board_logs::isSynchronetHeader,
     .readCalls = readBoardLogCalls,
     .count = countCalls,
     .boardLog = true,
     .read = board_logs::readSynchronetLog,
     .callsSpanLines = true,
     .synchronet = SynchronetSource::dailyLogs},
    {.name = "synchronet-json",
     .claimsJson = board_logs::isSynchronetJsonLogon,
     .readCalls = readBoardLogCalls,
     .count = countCalls,
     .boardLog = true,
     .read = board_logs::readSynchronetJsonLog,
     .synchronet = SynchronetSource::logonList},
    {.name = "synchronet-lol",
     .claimsLine = board_logs::isSynchronetLolLine,
     .namedOnly = true,
     .readCalls = readBoardLogCalls,
     .count = countCalls,
     .boardLog = true,
     .read = board_logs::readSynchronetLolLog,
     .synchronet = SynchronetSource::logoffLists},
    {.name = "mystic",
     .claimsLine = board_logs::isMysticLine,
     .callerTextEnd = board_logs::mysticCallerTextEnd,
     .readCalls = readBoardLogCalls,
     .count = countCalls,
     .boardLog = true,
     .read = board_logs::readMysticLog},
    {.name = "wwiv",
     .claimsLine = board_logs::isWwivLine,
     .callerTextEnd = board_logs::wwivCallerTextEnd,
     .readCalls = readBoardLogCalls,
     .count = countCalls,
     .boardLog = true,
     .read = board_logs::readWwivLog},
    {.name = "enigma",
     .claimsJson = board_logs::isEnigmaRecord,
     .readCalls = readBoardLogCalls,
     .count = countCalls,
     .boardLog = true,
     .read = board_logs::readEnigmaLog,
     .joinsSessions = true,
     .utf8Names = true},
    {.name = "magicka",
     .claimsLine = board_logs::isMagickaLine,
     .callerTextEnd = board_logs::magickaCallerTextEnd,
     .readCalls = readBoardLogCalls,
     .count = countCalls,
     .boardLog = true,
     .read = board_logs::readMagickaLog,
     .joinsSessions = true},
};

// How many formats there are: every per-format array has as many entries.
inline constexpr std::size_t kFormatCount = std::size(kLogFormats);

// A format: the index of its row in kLogFormats (no other list of formats
// exists; formatOfName finds one by its name).
enum class LogFormat : std::size_t {};

// The row of `format`.
constexpr const LogFormatRow& formatRow(LogFormat format) { return kLogFormats[static_cast<std::size_t>(format)]; }

// The name of `format` as --format takes it.
constexpr std::string_view formatName(LogFormat format) { return formatRow(format).name; }

// The format of a --format name; nothing for "auto" and for unknown names.
constexpr std::optional<LogFormat> formatOfName(std::string_view name) {
  for (std::size_t i = 0; i < kFormatCount; ++i)
    if (kLogFormats[i].name == name) return static_cast<LogFormat>(i);
  return std::nullopt;
}

// How many formats a board-log reader reads: all but the callers log.
inline constexpr std::size_t kBoardFormatCount = [] {
  std::size_t count = 0;
  for (const LogFormatRow& row : kLogFormats) count += row.boardLog ? 1 : 0;
  return count;
}();

// The formats a board-log reader reads, in table order.
inline constexpr std::array<LogFormat, kBoardFormatCount> kBoardFormats = [] {
  std::array<LogFormat, kBoardFormatCount> formats{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < kFormatCount; ++i)
    if (kLogFormats[i].boardLog) formats[count++] = static_cast<LogFormat>(i);
  return formats;
}();

// The --format value that asks for recognition from the file's first lines.
inline constexpr std::string_view kAutoFormatName = "auto";

// How many formats join sessions.
inline constexpr std::size_t kJoiningFormatCount = [] {
  std::size_t count = 0;
  for (const LogFormatRow& row : kLogFormats) count += row.joinsSessions ? 1 : 0;
  return count;
}();

// What carries over from one file to the next of the same run: for each
// format that joins sessions, the sessions whose connect line has been read
// but not yet their login, and the logins still waiting for theirs.
struct ReadState {
  std::array<board_logs::SessionJoin, kJoiningFormatCount> joins;  // in table order
};

// The sessions of `format`, one that joins sessions, that `state` holds.
board_logs::SessionJoin& joinOf(ReadState& state, LogFormat format);

// Reads board log `input` (named `fileName`) of `format` by its row's reader
// to its end, handing every call to `sink` (one whose connect line is in a
// file not yet read waits for it in `state`, or for finishReading) and
// counting into `stats`; a row without a board-log reader (the callers log)
// is not read here (an invalid-argument failure), a read error is an
// input/output failure.
void readCalls(LogFormat format, const base::ByteSource& input, std::string_view fileName,
               const board_logs::ReadOptions& options, ReadState& state, const board_logs::CallSink& sink,
               board_logs::ReadStats& stats);

// Hands on the calls still held in `state` (their connect lines were in no
// file read) with connection `other`, format by format in table order, and
// empties it.
void finishReading(ReadState& state, const board_logs::CallSink& sink, board_logs::ReadStats& stats);

// How many bytes from the start of a file recognition looks at first, and
// how many at most while no line decides (bounded work for any file).
inline constexpr std::size_t kHeadSize = 64 * 1024;
inline constexpr std::size_t kRecognitionLimit = 256 * 1024;

// What the lines of a file's first bytes say of its format: the format, and
// whether a line decided it (else reading on may still find one that does).
struct Recognition {
  std::optional<LogFormat> format;
  bool decided = false;
};

// The format of `head`, a file's first bytes (all of it when `whole`; else
// its last line, cut, is left out), a byte-order mark at its start skipped,
// lines ending at CR, LF or CR LF: a line that begins with '{' and parses as
// a JSON object is only ever JSON; the first line that only one format may
// have written decides (a format's own lines decide for it, with or without
// a call among them; a line whose callers-log marker stands in another
// format's caller text, that format's fixed text after it, is that format's
// alone); lines that no format claims decide nothing, nor do lines that two
// claim (a callers log's caller named like another log's line start);
// without a deciding line the format most lines may come from, on a
// tie the callers log, then the earlier row; nothing when no line is of any.
Recognition recogniseHead(std::string_view head, bool whole);

// recogniseHead's format alone.
std::optional<LogFormat> detectFormat(std::string_view head, bool whole = true);

// True when `format` may have written a line of `head` (read as
// recogniseHead reads it), whatever other formats may claim: a folder's file
// is of the --format named for the folder when it is.
bool claimsALine(std::string_view head, bool whole, LogFormat format);

// True when `head` holds nothing but line ends (CR, LF) and spaces, a
// byte-order mark aside (an empty log: no calls); a tab or any other byte is
// content.
bool isBlankHead(std::string_view head);

// The format of file `fileName` from its first bytes `head` (all of it when
// `whole`), nothing for a blank head (a log without calls), and for a head
// of no known log the invalid-argument failure "FILE: not a log hourgraph
// can read" (the name quoted as base::quotedName shows it).
std::optional<LogFormat> formatOfFile(std::string_view head, bool whole, std::string_view fileName);

}  // namespace app
