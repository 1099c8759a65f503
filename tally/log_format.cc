#include "tally/log_format.h"

#include <string>

#include "base/failure.h"
#include "tally/json_line.h"
#include "tally/magicka_log.h"
#include "tally/mystic_log.h"
#include "tally/reader_text.h"
#include "tally/synchronet_log.h"
#include "tally/wwiv_log.h"

namespace tally {

namespace {

constexpr std::size_t kDetectLines = 64;

// The JSON log a line belongs to: ENiGMA½'s records have a string `msg` and
// an ISO `time`, Synchronet's logons an integer `time` and a `protocol` or
// `user`.
std::optional<LogFormat> jsonFormatOf(JsonLine& json, std::string_view line) {
  simdjson::dom::object object;
  if (!parseJsonObject(json, line, object)) return std::nullopt;
  std::int64_t seconds = 0;
  if (object["time"].get_int64().get(seconds) == simdjson::SUCCESS) {
    simdjson::dom::element element;
    if (object["protocol"].get(element) == simdjson::SUCCESS || object["user"].get(element) == simdjson::SUCCESS)
      return LogFormat::synchronetJson;
    return std::nullopt;
  }
  const std::string_view time = stringField(object, "time");
  if (time.size() >= 20 && time[10] == 'T' && !stringField(object, "msg").empty()) return LogFormat::enigma;
  return std::nullopt;
}

std::optional<LogFormat> formatOfLine(JsonLine& json, std::string_view line) {
  if (line.find("called at ") != std::string_view::npos) return LogFormat::callers;
  if (isSynchronetHeader(line)) return LogFormat::synchronet;
  if (isWwivLogon(line)) return LogFormat::wwiv;
  if (isMysticLine(line)) return LogFormat::mystic;
  if (isMagickaLine(line)) return LogFormat::magicka;
  if (!line.empty() && line.front() == '{') return jsonFormatOf(json, line);
  return std::nullopt;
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
  JsonLine json;
  std::optional<LogFormat> format;
  forHeadLines(head, head.size() < kHeadSize, [&](std::string_view line) {
    format = formatOfLine(json, line);
    return format.has_value();
  });
  return format;
}

bool isBlankHead(std::string_view head) {
  for (const char c : head)
    if (c != '\r' && c != '\n' && c != ' ') return false;
  return true;
}

std::optional<LogFormat> formatOfFile(std::string_view head, std::string_view fileName) {
  if (isBlankHead(head)) return std::nullopt;
  const std::optional<LogFormat> format = detectFormat(head);
  if (!format)
    throw base::Failure(base::FailureKind::invalidArgument,
                       std::string(fileName) + ": not a log hourgraph can read");
  return format;
}

}  // namespace tally
