#include "board_logs/log_format.h"

#include <array>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/quoted_name.h"
#include "board_logs/enigma_log.h"
#include "board_logs/json_line.h"
#include "board_logs/magicka_log.h"
#include "board_logs/mystic_log.h"
#include "board_logs/reader_text.h"
#include "board_logs/synchronet_json_log.h"
#include "board_logs/synchronet_log.h"
#include "board_logs/wwiv_log.h"

namespace board_logs {

namespace {

constexpr std::size_t kDetectLines = 64;

// A line that begins with '{' (after blanks) and parses as a JSON object is
// a JSON line whatever its strings hold.
bool isJsonObjectLine(JsonLine& json, std::string_view line, simdjson::dom::object& object) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] != '{') return false;
  return parseJsonObject(json, line.substr(first), object);
}

// The formats that may have written `line`: of a JSON line the JSON log it
// belongs to (if any), of any other line every text log whose form it has.
// The callers log's marker may stand anywhere in a caller's name, so a line
// with it and another log's form is claimed by both.
std::vector<LogFormat> claimsOf(JsonLine& json, std::string_view line) {
  std::vector<LogFormat> claims;
  simdjson::dom::object object;
  if (isJsonObjectLine(json, line, object)) {
    if (isSynchronetJsonLogon(object)) claims.push_back(LogFormat::synchronetJson);
    if (isEnigmaRecord(object)) claims.push_back(LogFormat::enigma);
    return claims;
  }
  if (isSynchronetHeader(line)) claims.push_back(LogFormat::synchronet);
  if (isWwivLogon(line)) claims.push_back(LogFormat::wwiv);
  if (isMysticLine(line)) claims.push_back(LogFormat::mystic);
  if (isMagickaLine(line)) claims.push_back(LogFormat::magicka);
  if (line.find("called at ") != std::string_view::npos) claims.push_back(LogFormat::callers);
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

std::string_view formatName(LogFormat format) { return kFormatNames[static_cast<std::size_t>(format)]; }

std::optional<LogFormat> formatOfName(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kFormatNames); ++i)
    if (name == kFormatNames[i]) return static_cast<LogFormat>(i);
  return std::nullopt;
}

std::optional<LogFormat> detectFormat(std::string_view head) {
  const bool whole = head.size() < kHeadSize;  // the head is all of the file
  head = withoutByteOrderMark(head);
  JsonLine json;
  std::optional<LogFormat> decided;
  std::array<int, std::size(kFormatNames)> votes{};
  std::array<std::size_t, std::size(kFormatNames)> firstVote{};
  std::size_t lineIndex = 0;
  forHeadLines(head, whole, [&](std::string_view line) {
    const std::vector<LogFormat> claims = claimsOf(json, line);
    if (claims.size() == 1) {
      decided = claims.front();
      return true;
    }
    for (const LogFormat format : claims) {
      const auto f = static_cast<std::size_t>(format);
      if (votes[f]++ == 0) firstVote[f] = lineIndex;
    }
    ++lineIndex;
    return false;
  });
  if (decided) return decided;
  // No line that only one log writes: the log most lines may come from, on a
  // tie the one met first (a board log's form at the start of its line before
  // the callers log's marker, which a name may hold).
  std::optional<LogFormat> best;
  for (std::size_t f = 0; f < votes.size(); ++f) {
    if (votes[f] == 0) continue;
    const auto format = static_cast<LogFormat>(f);
    const std::size_t b = best ? static_cast<std::size_t>(*best) : 0;
    const bool better = !best || votes[f] > votes[b] ||
                        (votes[f] == votes[b] && (firstVote[f] < firstVote[b] ||
                                                  (firstVote[f] == firstVote[b] && *best == LogFormat::callers)));
    if (better) best = format;
  }
  return best;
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

}  // namespace board_logs
