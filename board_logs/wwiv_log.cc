#include "board_logs/wwiv_log.h"

#include <algorithm>
#include <string>

#include "board_logs/reader_text.h"
#include "records/call_date.h"

namespace board_logs {

namespace {

// The lowest bps number that WWIV before 2021-02-27 wrote for a network
// caller: the speed it was started with, 38400 by default.
constexpr std::int64_t kNetworkBps = 38400;

// The start of a failed logon's line (a wrong password, lilo.cpp).
constexpr std::string_view kIllegalLogon = "### ILLEGAL LOGON for ";

// The connection of the logon line's speed word and the variant it shows.
// A number below 38400 is a modem call at that speed; 38400 and above, the
// speed the board was started with, a Telnet (or SSH) caller.
records::Connection connectionOfSpeed(std::string_view speed, records::CallRecord& record, unsigned& variant) {
  const std::int64_t bps = wholeNumber(speed);
  if (bps > 0) {
    variant = kWwivBps;
    if (bps >= kNetworkBps) return records::Connection::telnet;
    record.bps = bps;
    return records::Connection::modem;
  }
  // KB (a logon at the board's keyboard) is written by every version.
  if (speed == "KB") return records::Connection::local;
  variant = kWwivWords;
  if (speed == "TELNET" || speed == "TELNET/PIPE") return records::Connection::telnet;
  if (speed == "SSH") return records::Connection::ssh;
  return records::Connection::other;
}

// The length of the caller number and its ": " at the start of `line`, or 0.
std::size_t callerNumberLength(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && at < 19 && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == 0 || line.compare(at, 2, ": ") != 0) return 0;
  return at + 2;
}

// The logon line's fields, read from its end; false for any other line.
bool readLogon(std::string_view line, records::CallRecord& record, unsigned& variant) {
  const std::size_t start = callerNumberLength(line);
  if (start == 0 || line.empty() || line.back() != ')') return false;
  std::string_view rest = line.substr(start);
  const std::size_t open = rest.rfind('(');
  if (open == std::string_view::npos || open == 0 || rest[open - 1] != ' ' ||
      wholeNumber(rest.substr(open + 1, rest.size() - open - 2)) < 0)
    return false;
  rest = rest.substr(0, open - 1);  // "... TELNET - 1"
  const std::size_t countSpace = rest.rfind(' ');
  if (countSpace == std::string_view::npos || countSpace < 2 || wholeNumber(rest.substr(countSpace + 1)) < 0 ||
      rest.substr(countSpace - 2, 2) != " -")
    return false;
  rest = rest.substr(0, countSpace - 2);  // "... 03/04/2025   TELNET"
  const std::size_t speedStart = rest.rfind(' ') + 1;
  const std::string_view speed = rest.substr(speedStart);
  if (speedStart < 23 || speed.empty() || rest.substr(speedStart - 3, 3) != "   ") return false;
  rest = rest.substr(0, speedStart - 3);  // "Carol Tester #12 19:15:07 03/04/2025"
  const std::size_t n = rest.size();
  const std::string_view stamp = rest.substr(n - 19);  // "19:15:07 03/04/2025"
  if (stamp[2] != ':' || stamp[5] != ':' || stamp[8] != ' ' || stamp[11] != '/' || stamp[14] != '/' ||
      rest[n - 20] != ' ')
    return false;
  const int hour = records::digitsAt(stamp, 0, 2);
  const int minute = records::digitsAt(stamp, 3, 2);
  const records::CallDate date{records::digitsAt(stamp, 15, 4), records::digitsAt(stamp, 9, 2),
                               records::digitsAt(stamp, 12, 2)};
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || records::digitsAt(stamp, 6, 2) < 0 ||
      !records::validDate(date))
    return false;
  const std::string_view named = rest.substr(0, n - 20);  // "Carol Tester #12"
  const std::size_t hash = named.rfind(" #");
  if (hash == std::string_view::npos || hash == 0 || wholeNumber(named.substr(hash + 2)) < 0) return false;
  record.date = date;
  record.hour = hour;
  record.minute = minute;
  record.second = std::min(records::digitsAt(stamp, 6, 2), 59);
  record.dateText = stamp.substr(9);
  record.name = named.substr(0, hash);
  record.connection = connectionOfSpeed(speed, record, variant);
  return true;
}

}  // namespace

bool isWwivLine(std::string_view line) {
  records::CallRecord record;
  unsigned variant = 0;
  if (readLogon(line, record, variant)) return true;
  // "### ILLEGAL LOGON for NAME #N" (a failed password, lilo.cpp), with its
  // user number at the end.
  if (line.substr(0, kIllegalLogon.size()) == kIllegalLogon) {
    const std::size_t hash = line.rfind(" #");
    return hash != std::string_view::npos && hash >= kIllegalLogon.size() && wholeNumber(line.substr(hash + 2)) >= 0;
  }
  // "  Logged Off At 19:42:55" (lilo.cpp).
  static constexpr std::string_view kLoggedOff = "  Logged Off At ";
  if (line.substr(0, kLoggedOff.size()) == kLoggedOff) {
    const std::string_view time = line.substr(kLoggedOff.size());
    return time.size() == 8 && time[2] == ':' && time[5] == ':' && records::digitsAt(time, 0, 2) >= 0 &&
           records::digitsAt(time, 3, 2) >= 0 && records::digitsAt(time, 6, 2) >= 0;
  }
  // "Read: 12   Time on: 27 minutes." (lilo.cpp), "   Hung Up." after it.
  static constexpr std::string_view kRead = "Read: ";
  static constexpr std::string_view kTimeOn = "   Time on: ";
  if (line.substr(0, kRead.size()) == kRead) {
    const std::size_t timeOn = line.find(kTimeOn);
    if (timeOn == std::string_view::npos || wholeNumber(line.substr(kRead.size(), timeOn - kRead.size())) < 0)
      return false;
    const std::string_view rest = line.substr(timeOn + kTimeOn.size());
    const std::size_t space = rest.find(' ');
    return space != std::string_view::npos && wholeNumber(rest.substr(0, space)) >= 0 &&
           rest.substr(space, 9) == " minutes.";
  }
  return false;
}

std::size_t wwivCallerTextEnd(std::string_view line) {
  records::CallRecord record;
  unsigned variant = 0;
  if (readLogon(line, record, variant))
    return static_cast<std::size_t>(record.name.data() - line.data()) + record.name.size();
  if (line.substr(0, kIllegalLogon.size()) == kIllegalLogon && isWwivLine(line)) return line.rfind(" #");
  return std::string_view::npos;
}

void readWwivLog(LineReader& lines, std::string_view, const ReadOptions&, SessionJoin*, const CallSink& sink,
                 ReadStats& stats) {
  std::string scratch;
  bool failedLogons = false;  // a day of them and no call is no unknown version
  std::int64_t found = 0;
  while (const auto next = nextLine(lines)) {
    const std::string_view line = *next;
    if (callerNumberLength(line) == 0) {
      failedLogons = failedLogons || line.substr(0, kIllegalLogon.size()) == kIllegalLogon;
      continue;
    }
    records::CallRecord record;
    unsigned variant = 0;
    if (!readLogon(line, record, variant)) {
      ++stats.skipped;
      continue;
    }
    stats.variants |= variant;
    record.name = printableName(record.name, scratch);
    sink(record);
    ++stats.calls;
    ++stats.found;
    ++found;
  }
  if (failedLogons && found == 0) stats.variants |= kWwivFailedLogons;
}

}  // namespace board_logs
