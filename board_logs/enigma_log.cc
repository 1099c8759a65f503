#include "board_logs/enigma_log.h"

#include <string.h>

#include <string>

#include "base/trim.h"
#include "board_logs/json_line.h"
#include "board_logs/local_time.h"
#include "board_logs/reader_text.h"
#include "records/call_date.h"

namespace board_logs {

namespace {

// The connect record's text: "Client connected on node N (SERVER/PORT)"
// since 2022-08-18, "Client connected (PORT/SERVER)" from 2022-05-07,
// "Client connected" before.
constexpr std::string_view kConnectedWord = "Client connected";
constexpr std::string_view kConnected = "Client connected on node ";
constexpr std::string_view kConnectedPort = "Client connected (";
// The login record's text: `User "NAME" successfully logged in` since
// 2022-08-18, `User NAME successfully logged in` from 2022-05-07,
// "Successful login" (the name in `username` only) before.
constexpr std::string_view kLoggedIn = " successfully logged in";
constexpr std::string_view kUser = "User ";
constexpr std::string_view kSuccessfulLogin = "Successful login";

// The ReadVariant of a connect text, 0 for any other text.
unsigned connectVariant(std::string_view msg) {
  if (msg.substr(0, kConnected.size()) == kConnected) return kEnigmaSince2022Aug;
  if (msg.size() > kConnectedPort.size() && msg.substr(0, kConnectedPort.size()) == kConnectedPort && msg.back() == ')')
    return kEnigma2022MayToAug;
  if (msg == kConnectedWord) return kEnigmaBefore2022May;
  return 0;
}

// The connection a connect text names: "Client connected (8888/Telnet)"
// (2022-05-07 to 2022-06-10) after the slash, "Client connected
// (Telnet/8888)" (to 2022-08-18) before it: the side that is no port number;
// the others only in `serverName`.
std::string_view serverOfText(std::string_view msg) {
  if (msg.substr(0, kConnectedPort.size()) != kConnectedPort) return {};
  const std::string_view inside = msg.substr(kConnectedPort.size(), msg.size() - kConnectedPort.size() - 1);
  const std::size_t slash = inside.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view after = inside.substr(slash + 1);
  return wholeNumber(after) >= 0 ? inside.substr(0, slash) : after;
}

// The name in a login text and its ReadVariant (0 for any other text); the
// name is empty for "Successful login".
unsigned loginVariant(std::string_view msg, std::string_view& name) {
  name = {};
  if (msg == kSuccessfulLogin) return kEnigmaBefore2022May;
  if (msg.size() <= kUser.size() + kLoggedIn.size() || msg.substr(0, kUser.size()) != kUser ||
      msg.substr(msg.size() - kLoggedIn.size()) != kLoggedIn)
    return 0;
  name = msg.substr(kUser.size(), msg.size() - kUser.size() - kLoggedIn.size());
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
    return kEnigmaSince2022Aug;
  }
  return kEnigma2022MayToAug;
}

records::Connection connectionOfServer(std::string_view server) {
  if (server == "Telnet") return records::Connection::telnet;
  if (server == "SSH") return records::Connection::ssh;
  if (server == "WebSocket") return records::Connection::web;
  return records::Connection::other;
}

// The raw (still escaped) text of the record's `msg`, found from the end of
// the line, where the logger writes it; empty without one. Inside strings
// every quote is escaped, so `"msg":"` unescaped is the key itself. The
// search goes from one 'm' to the one before it (memrchr), few on a line.
std::string_view rawMessage(std::string_view line) {
  static constexpr std::string_view kKey = "\"msg\":\"";
  if (line.size() < kKey.size()) return {};
  std::size_t end = line.size() - kKey.size() + 2;  // an 'm' at 1 .. size - 6
  while (end > 1) {
    const void* m = ::memrchr(line.data() + 1, 'm', end - 1);
    if (m == nullptr) return {};
    const auto at = static_cast<std::size_t>(static_cast<const char*>(m) - line.data()) - 1;
    if (line.substr(at, kKey.size()) == kKey) return line.substr(at + kKey.size());
    end = at + 1;
  }
  return {};
}

// What a line may be, judged from its raw message before any parse.
enum class Candidate { none, connect, login };

// The cheap test that spares the full parse of the lines that are no call:
// only a line whose raw message (rawMessage) begins as a connect or a login
// message does is parsed. Every wording the reader takes after the parse must
// pass here. Records of other texts starting "User " are many: a login's text
// ends in " successfully logged in" and its closing quote.
Candidate candidateOf(std::string_view raw) {
  if (raw.substr(0, kConnectedWord.size()) == kConnectedWord) return Candidate::connect;
  if (raw.substr(0, kSuccessfulLogin.size()) == kSuccessfulLogin) return Candidate::login;
  if (raw.substr(0, kUser.size()) == kUser && raw.find(" successfully logged in\"") != raw.npos)
    return Candidate::login;
  return Candidate::none;
}

// A record that is neither a connect nor a login need not be parsed; it
// must still look like one JSON object.
bool looksLikeObject(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  line = base::trimRight(line);
  return line.size() >= 2 && line.front() == '{' && line.back() == '}';
}

}  // namespace

bool isEnigmaRecord(const simdjson::dom::object& object) {
  const std::string_view time = stringField(object, "time");
  return time.size() >= 20 && time[10] == 'T' && !stringField(object, "msg").empty();
}

std::optional<std::int64_t> isoSeconds(std::string_view text) {
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const records::CallDate date{records::digitsAt(text, 0, 4), records::digitsAt(text, 5, 2),
                               records::digitsAt(text, 8, 2)};
  const int hour = records::digitsAt(text, 11, 2);
  const int minute = records::digitsAt(text, 14, 2);
  const int second = records::digitsAt(text, 17, 2);
  if (!records::validDate(date) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  std::size_t at = 19;
  if (text[at] == '.') {
    ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits) return std::nullopt;
  }
  std::int64_t offset = 0;
  const std::string_view zone = text.substr(at);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
             records::digitsAt(zone, 1, 2) >= 0 && records::digitsAt(zone, 4, 2) >= 0) {
    offset = (records::digitsAt(zone, 1, 2) * 3600 + records::digitsAt(zone, 4, 2) * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  return records::dayNumber(date) * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset;
}

void readEnigmaLog(LineReader& lines, std::string_view, const ReadOptions& options, SessionJoin* sessions,
                   const CallSink& sink, ReadStats& stats) {
  SessionJoin& join = *sessions;
  JsonLine json;
  JsonFields fields;
  LocalClock clock = localClock(options.utc);
  std::string name;
  std::string key;
  std::string scratch;
  const CallSink counted = [&](const records::CallRecord& record) {
    ++stats.calls;
    sink(record);
  };
  // Whether a record of a client's session was met: the web server's own
  // log (enigma-bbs.web.log, since 2023-02-01) has none.
  bool clientRecords = false;
  while (const auto next = nextLine(lines)) {
    const std::string_view line = *next;
    if (base::trimRight(line).empty()) continue;
    if (candidateOf(rawMessage(line)) == Candidate::none) {
      if (!looksLikeObject(line)) ++stats.skipped;
      if (!clientRecords)
        clientRecords = line.find("\"sessionId\":") != std::string_view::npos ||
                        line.find("\"clientId\":") != std::string_view::npos;
      continue;
    }
    clientRecords = true;
    if (!readJsonFields(json, line, kEnigmaRecordQuery, fields)) {
      ++stats.skipped;
      continue;
    }
    // Of a name met twice, the last.
    const std::int64_t level = fields.values[0].kind == JsonKind::integer ? fields.values[0].integer : 0;
    const std::int64_t client = fields.values[1].kind == JsonKind::integer ? fields.values[1].integer : -1;
    const std::string_view msg = textOf(fields.values[2]);
    const std::string_view time = textOf(fields.values[3]);
    const std::string_view session = textOf(fields.values[4]);
    std::string_view server = textOf(fields.values[5]);
    const std::string_view username = textOf(fields.values[6]);
    // Before 2018-06-03 a record names its connection by `clientId`, a
    // number reused once the connection ends: a connect opens a new session
    // for it (noteConnect). It is kept apart from every `sessionId`.
    if (!session.empty()) {
      key.assign(session);
    } else if (client >= 0) {
      key.assign(1, '\0').append(std::to_string(client));
    } else {
      key.clear();
    }
    const std::optional<std::int64_t> seconds = isoSeconds(time);
    if (!seconds) {
      ++stats.skipped;
      continue;
    }
    if (const unsigned variant = connectVariant(msg)) {
      stats.variants |= variant;
      if (server.empty()) server = serverOfText(msg);
      if (!key.empty()) noteConnect(join, key, connectionOfServer(server), *seconds, counted);
      continue;
    }
    std::string_view named;
    const unsigned variant = loginVariant(msg, named);
    if (variant == 0 || level != 30) continue;
    stats.variants |= variant;
    ++stats.found;
    name.assign(username);
    if (name.empty()) name.assign(named);
    name.assign(rawText(json, name));
    const ClockTime local = clockTime(clock, *seconds);
    records::CallRecord record;
    record.date = local.date;
    record.hour = local.hour;
    record.minute = local.minute;
    record.second = static_cast<int>((*seconds % 60 + 60) % 60);
    record.name = printableName(name, scratch, true);  // the log is UTF-8, whatever one line holds
    if (key.empty()) {
      counted(record);
    } else {
      joinLogin(join, key, *seconds, record, counted);
    }
  }
  if (!clientRecords && lines.lines > 0) stats.variants |= kEnigmaNoSession;
}

}  // namespace board_logs
