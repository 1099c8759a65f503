#include "board_logs/synchronet_json_log.h"

#include <string>

#include "base/trim.h"
#include "board_logs/json_line.h"
#include "board_logs/local_time.h"
#include "board_logs/reader_text.h"

namespace board_logs {

namespace {

// The connection of a record's `protocol` (or, before 2024-06-09, of its
// `user.connection`): a number there is a dial-up call at that many bps
// (SexPOTS, before 2025-08-09), the web interface's logons are HTTP or HTTPS.
records::Connection connectionOfProtocol(std::string_view protocol, records::CallRecord& record) {
  if (protocol == "Telnet") return records::Connection::telnet;
  if (protocol == "SSH") return records::Connection::ssh;
  if (protocol == "RLogin") return records::Connection::rlogin;
  if (protocol == "HTTPS" || protocol == "HTTP") return records::Connection::web;
  if (const std::int64_t bps = wholeNumber(protocol); bps > 0) {
    record.bps = bps;
    return records::Connection::modem;
  }
  return records::Connection::other;
}

// The logon of one line, its fields read into `fields`; false when the line
// is no JSON object with an integer `time`.
bool readLogon(JsonLine& json, JsonFields& fields, std::string_view line, LocalClock& clock,
               records::CallRecord& record, std::string& name) {
  if (!readJsonFields(json, line, kSynchronetLogonQuery, fields)) return false;
  const JsonValue& seconds = fields.values[0];
  // Far outside any board's life: not taken.
  if (seconds.kind != JsonKind::integer || seconds.integer < 0 || seconds.integer > 253402300799) return false;
  const std::int64_t time = seconds.integer;
  name.clear();
  const bool hasUser = fields.values[2].kind == JsonKind::object;
  if (hasUser) name.assign(rawText(json, textOf(fields.innerValues[0])));
  // As Synchronet's own list reads it: `protocol || user.connection` (the
  // field `protocol` is written since 2024-06-09).
  std::string_view protocol = textOf(fields.values[1]);
  if (protocol.empty() && hasUser) protocol = textOf(fields.innerValues[1]);
  record.bps = 0;
  record.connection = connectionOfProtocol(protocol, record);
  const ClockTime local = clockTime(clock, time);
  record.date = local.date;
  record.hour = local.hour;
  record.minute = local.minute;
  record.second = static_cast<int>(time % 60);
  return true;
}

}  // namespace

bool isSynchronetJsonLogon(const simdjson::dom::object& object) {
  std::int64_t seconds = 0;
  if (object["time"].get_int64().get(seconds) != simdjson::SUCCESS) return false;
  simdjson::dom::element element;
  return object["protocol"].get(element) == simdjson::SUCCESS || object["user"].get(element) == simdjson::SUCCESS;
}

void readSynchronetJsonLog(LineReader& lines, std::string_view, const ReadOptions& options, SessionJoin*,
                           const CallSink& sink, ReadStats& stats) {
  JsonLine json;
  JsonFields fields;
  LocalClock clock = localClock(options.utc);
  std::string name;
  std::string scratch;
  while (const auto next = nextLine(lines)) {
    const std::string_view line = *next;
    if (base::trimRight(line).empty()) continue;
    records::CallRecord record;
    if (!readLogon(json, fields, line, clock, record, name)) {
      ++stats.skipped;
      continue;
    }
    record.name = printableName(name, scratch);
    sink(record);
    ++stats.calls;
    ++stats.found;
  }
}

}  // namespace board_logs
