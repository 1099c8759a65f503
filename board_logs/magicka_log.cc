/*
 * Turns a Magicka log into call records, one line at a time. Lines are split into time, process,
 * address and text, and the text decides what happens: a connect line is noted in the caller's
 * session join, a closing "Node ..." line makes the join forget that session, and a login line
 * becomes a record. Records with a process number go through the join under a key of process and
 * address; those without one go straight to the sink. The same splitting serves the tests for a
 * single line.
 */
#include "board_logs/magicka_log.h"

#include <string>

#include "board_logs/reader_text.h"
#include "records/call_date.h"

namespace board_logs {

namespace {

// The views point into the line that was read, so a Prefix is good only as long as that line's
// characters.
struct Prefix {
  int seconds = 0;       // of the day
  std::string_view pid;  // empty in logs before 2016-08
  std::string_view ip;
  std::string_view text;
};

// On false, `prefix` may be partly filled, so callers use it only after true.
bool readPrefix(std::string_view line, Prefix& prefix) {
  if (line.size() < 12 || line[2] != ':' || line[5] != ':' || line[8] != ' ' || line[9] != '[') return false;
  const int hour = records::digitsAt(line, 0, 2);
  const int minute = records::digitsAt(line, 3, 2);
  const int second = records::digitsAt(line, 6, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return false;
  const std::size_t close = line.find(']', 10);
  if (close == std::string_view::npos) return false;
  std::string_view first = line.substr(10, close - 10);
  std::size_t at = close + 1;
  prefix = Prefix{};
  // A second bracket directly after the first makes the first one the process number, which must
  // then be a whole number; otherwise the first is the address.
  if (at < line.size() && line[at] == '[') {
    const std::size_t close2 = line.find(']', at + 1);
    if (close2 == std::string_view::npos || wholeNumber(first) < 0) return false;
    prefix.pid = first;
    prefix.ip = line.substr(at + 1, close2 - at - 1);
    at = close2 + 1;
  } else {
    prefix.ip = first;
  }
  if (at >= line.size() || line[at] != ' ') return false;
  // A leap second counts as 59: 23:59:60 gives 86399, where 86400 would yield hour 24.
  prefix.seconds = hour * 3600 + minute * 60 + std::min(second, 59);
  prefix.text = line.substr(at + 1);
  return true;
}

// The last marker counts, so a name that itself contains the marker stays whole.
bool endsWithNode(std::string_view text, std::string_view marker, std::size_t& at) {
  at = text.rfind(marker);
  return at != std::string_view::npos && wholeNumber(text.substr(at + marker.size())) >= 0;
}

}  // namespace

bool isMagickaLine(std::string_view line) {
  Prefix prefix;
  return readPrefix(line, prefix);
}

std::size_t magickaCallerTextEnd(std::string_view line) {
  static constexpr std::string_view kLoggedIn = " logged in, on node ";
  Prefix prefix;
  std::size_t at = 0;
  if (!readPrefix(line, prefix) || !endsWithNode(prefix.text, kLoggedIn, at)) return std::string_view::npos;
  return static_cast<std::size_t>(prefix.text.data() - line.data()) + at;
}

records::CallDate magickaFileDate(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const records::CallDate date{records::digitsAt(base, 0, 4), records::digitsAt(base, 4, 2),
                               records::digitsAt(base, 6, 2)};
  if (base.size() < 8 || (base.size() > 8 && base[8] != '.') || !records::validDate(date)) return records::CallDate{};
  return date;
}

void readMagickaLog(LineReader& lines, std::string_view fileName, const ReadOptions&, SessionJoin* sessions,
                    const CallSink& sink, ReadStats& stats) {
  SessionJoin& join = *sessions;
  static constexpr std::string_view kIncoming = "Incoming ";
  static constexpr std::string_view kConnection = " connection on node ";
  static constexpr std::string_view kLoggedIn = " logged in, on node ";
  static constexpr std::string_view kNode = "Node ";  // "Node 1 disconnected (Log out)"
  const records::CallDate date = magickaFileDate(fileName);
  const std::int64_t dayStart = (date.year == 0 ? 0 : records::dayNumber(date)) * 86400;
  std::string key;
  std::string scratch;
  // `calls` rises when a record reaches the sink, `found` when its login line is read.
  const CallSink counted = [&](const records::CallRecord& record) {
    ++stats.calls;
    sink(record);
  };
  while (const auto next = nextLine(lines)) {
    const std::string_view line = *next;
    if (line.empty()) continue;
    Prefix prefix;
    if (!readPrefix(line, prefix)) {
      ++stats.skipped;
      continue;
    }
    const std::string_view text = prefix.text;
    std::size_t at = 0;
    if (text.substr(0, kIncoming.size()) == kIncoming && endsWithNode(text, kConnection, at)) {
      if (prefix.pid.empty()) continue;
      const std::string_view type = text.substr(kIncoming.size(), at - kIncoming.size());
      const records::Connection connection = type == "Telnet" ? records::Connection::telnet
                                             : type == "SSH"  ? records::Connection::ssh
                                                              : records::Connection::other;
      // The NUL keeps the two parts apart; all three places that build this key must build it
      // alike.
      key.assign(prefix.pid).append(1, '\0').append(prefix.ip);
      noteConnect(join, key, connection, dayStart + prefix.seconds, counted);
      continue;
    }
    // The prefix test comes first, so `back()` never sees an empty text.
    if (text.substr(0, kNode.size()) == kNode && text.back() == ')' && !prefix.pid.empty()) {
      key.assign(prefix.pid).append(1, '\0').append(prefix.ip);
      forgetSession(join, key);
      continue;
    }
    if (!endsWithNode(text, kLoggedIn, at)) continue;
    records::CallRecord record;
    record.date = date;
    // 69307 seconds give 19:15:07.
    record.hour = prefix.seconds / 3600;
    record.minute = prefix.seconds / 60 % 60;
    record.second = prefix.seconds % 60;
    record.name = printableName(text.substr(0, at), scratch);
    ++stats.found;
    if (prefix.pid.empty()) {
      counted(record);
      continue;
    }
    key.assign(prefix.pid).append(1, '\0').append(prefix.ip);
    joinLogin(join, key, dayStart + prefix.seconds, record, counted);
  }
}

}  // namespace board_logs
