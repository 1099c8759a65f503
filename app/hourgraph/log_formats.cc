#include "app/hourgraph/log_formats.h"

#include <array>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/quoted_name.h"
#include "board_logs/json_line.h"

namespace app {

namespace {

// Each row named apart and one callers log: the table holds what the rest of
// the tool takes for granted (that each row has one kind of claim and a reader
// unless it is the callers log is checked by the table's test, as function
// addresses are no constant expressions under the sanitizers).
constexpr bool rowsHold() {
  std::size_t callersLogs = 0;
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const LogFormatRow& row = kLogFormats[i];
    if (row.name.empty() || formatOfName(row.name) != static_cast<LogFormat>(i)) return false;
    if (row.callersLog) ++callersLogs;
  }
  return callersLogs == 1;
}
static_assert(rowsHold(), "every format named apart, and one callers log");

constexpr std::size_t kDetectLines = 64;

// A line that begins with '{' (after blanks) and parses as a JSON object is
// a JSON line whatever its strings hold.
bool isJsonObjectLine(board_logs::JsonLine& json, std::string_view line, simdjson::dom::object& object) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] != '{') return false;
  return board_logs::parseJsonObject(json, line.substr(first), object);
}

// The formats that may have written `line`, in table order: of a JSON line
// the JSON logs that claim it, of any other line every text log whose form
// it has. The callers log's marker may stand anywhere in a caller's name, so
// a line with it and another log's form is claimed by both.
std::vector<std::size_t> claimsOf(board_logs::JsonLine& json, std::string_view line) {
  std::vector<std::size_t> claims;
  simdjson::dom::object object;
  const bool isJson = isJsonObjectLine(json, line, object);
  for (std::size_t f = 0; f < kFormatCount; ++f) {
    const LogFormatRow& row = kLogFormats[f];
    if (isJson ? row.claimsJson != nullptr && row.claimsJson(object)
               : row.claimsLine != nullptr && row.claimsLine(line))
      claims.push_back(f);
  }
  return claims;
}

// Calls `each` with the complete lines of `head` (a last line without its
// line end is left out unless the head is all of the file: then it is taken
// too), CR before LF removed, until it returns true or kDetectLines lines.
template <typename Each>
void forHeadLines(std::string_view head, bool whole, Each each) {
  std::size_t start = 0;
  for (std::size_t count = 0; count < kDetectLines && start < head.size(); ++count) {
    const std::size_t lf = head.find('\n', start);
    if (lf == std::string_view::npos && !whole) return;
    const std::size_t end = lf == std::string_view::npos ? head.size() : lf;
    std::string_view line = head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (each(line)) return;
    start = end + 1;
  }
}

}  // namespace

void readCalls(LogFormat format, const base::ByteSource& input, std::string_view fileName,
               const board_logs::ReadOptions& options, ReadState& state, const board_logs::CallSink& sink,
               board_logs::ReadStats& stats) {
  if (isCallersLog(format))
    throw base::Failure(base::FailureKind::invalidArgument,
                        base::quotedName(fileName) + ": the callers log is read by the callers-log reader");
  const LogFormatRow& row = formatRow(format);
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

std::optional<LogFormat> detectFormat(std::string_view head) {
  const bool whole = head.size() < kHeadSize;  // the head is all of the file
  head = withoutByteOrderMark(head);
  board_logs::JsonLine json;
  std::optional<LogFormat> decided;
  std::array<int, kFormatCount> votes{};
  std::array<std::size_t, kFormatCount> firstVote{};
  std::size_t lineIndex = 0;
  forHeadLines(head, whole, [&](std::string_view line) {
    const std::vector<std::size_t> claims = claimsOf(json, line);
    if (claims.size() == 1) {
      decided = static_cast<LogFormat>(claims.front());
      return true;
    }
    for (const std::size_t f : claims)
      if (votes[f]++ == 0) firstVote[f] = lineIndex;
    ++lineIndex;
    return false;
  });
  if (decided) return decided;
  // No line that only one log writes: the log most lines may come from, on a
  // tie the one met first, then a log whose form starts its lines before one
  // whose mark may stand anywhere in them (a name may hold the callers log's),
  // then the earlier row.
  std::optional<std::size_t> best;
  for (std::size_t f = 0; f < kFormatCount; ++f) {
    if (votes[f] == 0) continue;
    const std::size_t b = best.value_or(0);
    const bool better =
        !best || votes[f] > votes[b] ||
        (votes[f] == votes[b] &&
         (firstVote[f] < firstVote[b] ||
          (firstVote[f] == firstVote[b] && kLogFormats[b].claimsAnywhere && !kLogFormats[f].claimsAnywhere)));
    if (better) best = f;
  }
  if (!best) return std::nullopt;
  return static_cast<LogFormat>(*best);
}

std::string_view withoutByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

bool isBlankHead(std::string_view head) {
  head = withoutByteOrderMark(head);
  for (const char c : head)
    if (c != '\r' && c != '\n' && c != ' ') return false;
  return true;
}

std::optional<LogFormat> formatOfFile(std::string_view head, std::string_view fileName) {
  if (isBlankHead(head)) return std::nullopt;
  const std::optional<LogFormat> format = detectFormat(head);
  if (!format)
    throw base::Failure(base::FailureKind::invalidArgument,
                        base::quotedName(fileName) + ": not a log hourgraph can read");
  return format;
}

}  // namespace app
