#include "app/hourgraph/log_formats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/log_input.h"
#include "base/quoted_name.h"
#include "board_logs/json_line.h"
#include "callers_log/callers_log_layout.h"

namespace app {

namespace {

// Each row named apart and one that is no board package's log (the callers
// log): the table holds what the rest of the tool takes for granted (that
// each row has one kind of claim, a call reader, a counter and a board-log
// reader unless it is the callers log is checked by the table's test, as
// function addresses are no constant expressions under the sanitizers).
constexpr bool rowsHold() {
  std::size_t notBoardLogs = 0;
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const LogFormatRow& row = kLogFormats[i];
    if (row.name.empty() || formatOfName(row.name) != static_cast<LogFormat>(i)) return false;
    if (!row.boardLog) ++notBoardLogs;
  }
  return notBoardLogs == 1;
}
static_assert(rowsHold(), "every format named apart, and one callers log");

// A line that begins with '{' (after blanks) and parses as a JSON object is
// a JSON line whatever its strings hold.
bool isJsonObjectLine(board_logs::JsonLine& json, std::string_view line, simdjson::dom::object& object) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] != '{') return false;
  return board_logs::parseJsonObject(json, line.substr(first), object);
}

// The formats that may have written `line`, as bits by row (the rows only
// ever named by --format only with `namedToo`): of a JSON line
// the JSON logs that claim it, of any other line every text log whose form
// it has. The callers log's marker may stand anywhere in a caller's name, so
// a line with it and another log's form is claimed by both.
std::uint32_t claimsOf(board_logs::JsonLine& json, std::string_view line, bool namedToo = false) {
  std::uint32_t claims = 0;
  simdjson::dom::object object;
  const bool isJson = isJsonObjectLine(json, line, object);
  for (std::size_t f = 0; f < kFormatCount; ++f) {
    const LogFormatRow& row = kLogFormats[f];
    if (row.namedOnly && !namedToo) continue;
    if (isJson ? row.claimsJson != nullptr && row.claimsJson(object)
               : row.claimsLine != nullptr && row.claimsLine(line))
      claims |= 1u << f;
  }
  return claims;
}
static_assert(kFormatCount <= 32, "a format's claim is one bit");

// `claims` of `line` without the claim of a log whose mark may stand
// anywhere (the callers log's) when that mark stands in the caller's text of
// a line another format claims, with that format's own fixed text after it
// (a WWIV bot's typed name, a Mystic handle): the caller typed it.
std::uint32_t withoutCallerTextClaims(std::string_view line, std::uint32_t claims) {
  std::size_t anywhere = kFormatCount;
  for (std::size_t f = 0; f < kFormatCount; ++f)
    if (kLogFormats[f].claimsAnywhere && ((claims >> f) & 1u) != 0) anywhere = f;
  if (anywhere == kFormatCount || (claims & ~(1u << anywhere)) == 0) return claims;
  const std::size_t mark = line.find(callers_log::kRecordMarker);
  for (std::size_t f = 0; f < kFormatCount; ++f) {
    if (f == anywhere || ((claims >> f) & 1u) == 0 || kLogFormats[f].callerTextEnd == nullptr) continue;
    const std::size_t end = kLogFormats[f].callerTextEnd(line);
    if (end != std::string_view::npos && mark != std::string_view::npos && mark < end)
      return claims & ~(1u << anywhere);
  }
  return claims;
}

// Calls `each` with the complete lines of `head` (a last line without its
// line end is left out unless the head is all of the file: then it is taken
// too), lines ending at CR, LF or CR LF, until it returns true.
template <typename Each>
void forHeadLines(std::string_view head, bool whole, Each each) {
  std::size_t start = 0;
  // The next CR and LF at or after `start`, each found once (memchr).
  bool searched = false;
  std::size_t cr = 0;
  std::size_t lf = 0;
  const auto next = [&](std::size_t& at, char c) {
    if (!searched || at < start) {
      const void* p = std::memchr(head.data() + start, c, head.size() - start);
      at = p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - head.data()) : head.size();
    }
    return at;
  };
  while (start < head.size()) {
    const std::size_t found = std::min(next(cr, '\r'), next(lf, '\n'));
    searched = true;
    const std::size_t stop = found == head.size() ? std::string_view::npos : found;
    if (stop == std::string_view::npos && !whole) return;
    const std::size_t end = stop == std::string_view::npos ? head.size() : stop;
    if (each(head.substr(start, end - start))) return;
    start = end + 1;
    if (stop != std::string_view::npos && head[stop] == '\r' && start < head.size() && head[start] == '\n') ++start;
  }
}

}  // namespace

void readCalls(LogFormat format, const base::ByteSource& input, std::string_view fileName,
               const board_logs::ReadOptions& options, ReadState& state, const board_logs::CallSink& sink,
               board_logs::ReadStats& stats) {
  const LogFormatRow& row = formatRow(format);
  if (row.read == nullptr)
    throw base::Failure(base::FailureKind::invalidArgument,
                        base::quotedName(fileName) + ": the callers log is read by the callers-log reader");
  board_logs::readLog(row.read, input, fileName, options, row.joinsSessions ? &joinOf(state, format) : nullptr, sink,
                      stats);
}

board_logs::SessionJoin& joinOf(ReadState& state, LogFormat format) {
  std::size_t slot = 0;  // the rows before it that join sessions
  for (std::size_t f = 0; f < static_cast<std::size_t>(format); ++f) slot += kLogFormats[f].joinsSessions ? 1 : 0;
  return state.joins[slot];
}

void finishReading(ReadState& state, const board_logs::CallSink& sink, board_logs::ReadStats& stats) {
  for (board_logs::SessionJoin& join : state.joins) board_logs::finishReading(join, sink, stats);
}

Recognition recogniseHead(std::string_view head, bool whole) {
  head = base::withoutByteOrderMark(head);
  board_logs::JsonLine json;
  Recognition result;
  std::array<std::int64_t, kFormatCount> votes{};
  forHeadLines(head, whole, [&](std::string_view line) {
    const std::uint32_t claims = withoutCallerTextClaims(line, claimsOf(json, line));
    if (claims != 0 && (claims & (claims - 1)) == 0) {
      result.format = static_cast<LogFormat>(std::countr_zero(claims));
      result.decided = true;
      return true;
    }
    for (std::size_t f = 0; f < kFormatCount; ++f) votes[f] += (claims >> f) & 1u;
    return false;
  });
  if (result.decided) return result;
  // No line that only one log writes: each line here is claimed by the
  // callers log, whose caller's name starts the line, and by a log whose
  // line start that name copies (or whose caller text holds the callers
  // log's marker). Only a callers log is made of such lines alone: the other
  // logs write lines of their own that hold no caller text. So the log most
  // lines may come from, on a tie the log whose mark may stand anywhere (the
  // callers log), then the earlier row.
  std::optional<std::size_t> best;
  for (std::size_t f = 0; f < kFormatCount; ++f) {
    if (votes[f] == 0) continue;
    if (!best || votes[f] > votes[*best] ||
        (votes[f] == votes[*best] && kLogFormats[f].claimsAnywhere && !kLogFormats[*best].claimsAnywhere))
      best = f;
  }
  if (best) result.format = static_cast<LogFormat>(*best);
  return result;
}

std::optional<LogFormat> detectFormat(std::string_view head, bool whole) { return recogniseHead(head, whole).format; }

bool claimsALine(std::string_view head, bool whole, LogFormat format) {
  head = base::withoutByteOrderMark(head);
  board_logs::JsonLine json;
  bool claimed = false;
  forHeadLines(head, whole, [&](std::string_view line) {
    claimed = ((claimsOf(json, line, true) >> static_cast<std::size_t>(format)) & 1u) != 0;
    return claimed;
  });
  return claimed;
}

bool isBlankHead(std::string_view head) {
  head = base::withoutByteOrderMark(head);
  for (const char c : head)
    if (c != '\r' && c != '\n' && c != ' ') return false;
  return true;
}

std::optional<LogFormat> formatOfFile(std::string_view head, bool whole, std::string_view fileName) {
  if (isBlankHead(head)) return std::nullopt;
  const std::optional<LogFormat> format = detectFormat(head, whole);
  if (!format)
    throw base::Failure(base::FailureKind::invalidArgument,
                        base::quotedName(fileName) + ": not a log hourgraph can read");
  return format;
}

}  // namespace app
