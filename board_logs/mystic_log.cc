#include "board_logs/mystic_log.h"

#include <algorithm>
#include <string>

#include "base/trim.h"
#include "board_logs/reader_text.h"
#include "records/call_date.h"

namespace board_logs {

namespace {

// The date and time of a line of a node log before 1.10 A37 (2013-08),
// logs/sysop.<node>: "03/04/13 19:15 User: Carol logged in" (two-digit
// years from 1990 to 2089); false for any other line.
bool readOldPrefix(std::string_view line, records::CallRecord& record, std::size_t& textStart) {
  if (line.size() < 15 || line[2] != '/' || line[5] != '/' || line[8] != ' ' || line[11] != ':' || line[14] != ' ')
    return false;
  const int year = records::digitsAt(line, 6, 2);
  if (year < 0) return false;
  const records::CallDate date{year < 90 ? 2000 + year : 1900 + year, records::digitsAt(line, 0, 2),
                               records::digitsAt(line, 3, 2)};
  const int hour = records::digitsAt(line, 9, 2);
  const int minute = records::digitsAt(line, 12, 2);
  if (!records::validDate(date) || hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  record.date = date;
  record.hour = hour;
  record.minute = minute;
  record.dateText = line.substr(0, 8);
  textStart = 15;
  return true;
}

// The date and time of a dated line and where its text starts; false for any
// other line. Seconds after the minutes ("19:15:07") are taken too.
bool readPrefix(std::string_view line, records::CallRecord& record, std::size_t& textStart) {
  if (readOldPrefix(line, record, textStart)) return true;
  if (line.size() < 18 || line[3] != ' ' || line[6] != ' ' || line[11] != ' ' || line[14] != ':') return false;
  const records::CallDate date{records::digitsAt(line, 7, 4), monthOfName(line.substr(0, 3)),
                               records::digitsAt(line, 4, 2)};
  const int hour = records::digitsAt(line, 12, 2);
  const int minute = records::digitsAt(line, 15, 2);
  if (!records::validDate(date) || hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
  std::size_t at = 17;
  if (line.size() >= 20 && line[17] == ':' && records::digitsAt(line, 18, 2) >= 0) at = 20;
  if (at < line.size() && line[at] != ' ') return false;
  record.date = date;
  record.hour = hour;
  record.minute = minute;
  record.second = at == 20 ? std::min(records::digitsAt(line, 18, 2), 59) : -1;
  record.dateText = line.substr(0, 11);
  textStart = at < line.size() ? at + 1 : at;
  return true;
}

// True for a line of Mystic's server log, logs/server_telnet.log
// (mis_server.pas): "Mar 04 19:15 0 Connect: 192.0.2.10 (host)", no year,
// then the process number (0 for the server itself) and the text.
bool isServerLine(std::string_view line) {
  if (line.size() < 15 || line[3] != ' ' || line[6] != ' ' || line[9] != ':' || line[12] != ' ') return false;
  const int day = records::digitsAt(line, 4, 2);
  const int hour = records::digitsAt(line, 7, 2);
  const int minute = records::digitsAt(line, 10, 2);
  if (monthOfName(line.substr(0, 3)) == 0 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return false;
  const std::size_t space = line.find(' ', 13);
  return space != std::string_view::npos && wholeNumber(line.substr(13, space - 13)) >= 0;
}

// Takes twenty or more dashes and nothing else; a shorter run fails the prefix check and is
// counted as skipped.
bool isSeparator(std::string_view line) {
  if (line.size() < 20) return false;
  for (const char c : line)
    if (c != '-') return false;
  return true;
}

}  // namespace

bool isMysticLine(std::string_view line) {
  records::CallRecord record;
  std::size_t textStart = 0;
  return readPrefix(line, record, textStart) || isServerLine(line);
}

std::size_t mysticCallerTextEnd(std::string_view line) {
  static constexpr std::string_view kLoggedIn = " logged in";
  records::CallRecord record;
  std::size_t textStart = 0;
  if (!readPrefix(line, record, textStart)) return std::string_view::npos;
  const std::string_view text = line.substr(textStart);
  if (text.starts_with("Chat Page: ") || text.starts_with("Created Account: ") || text.size() <= kLoggedIn.size() ||
      !text.ends_with(kLoggedIn))
    return std::string_view::npos;
  return line.size() - kLoggedIn.size();
}

void readMysticLog(LineReader& lines, std::string_view, const ReadOptions&, SessionJoin*, const CallSink& sink,
                   ReadStats& stats) {
  static constexpr std::string_view kLoggedIn = " logged in";
  static constexpr std::string_view kCreated = "Created Account: ";
  static constexpr std::string_view kConnect = "Connect from ";
  static constexpr std::string_view kChatPage = "Chat Page: ";  // then the reason the caller typed
  static constexpr std::string_view kUser = "User: ";           // "User: NAME logged in", before 1.10 A37
  records::Connection connection = records::Connection::other;
  std::string scratch;
  while (const auto next = nextLine(lines)) {
    const std::string_view line = *next;
    if (base::trimRight(line).empty()) continue;
    if (isSeparator(line)) {
      connection = records::Connection::other;
      continue;
    }
    records::CallRecord record;
    std::size_t textStart = 0;
    if (!readPrefix(line, record, textStart)) {
      if (isServerLine(line)) {
        stats.variants |= kMysticServerLog;  // its connects are no calls
      } else {
        ++stats.skipped;
      }
      continue;
    }
    const std::string_view text = line.substr(textStart);
    if (text.substr(0, kConnect.size()) == kConnect) {
      connection = text.substr(kConnect.size(), 1) == " " ? records::Connection::local : records::Connection::telnet;
      continue;
    }
    // The lines whose text ends in what a caller typed are taken by their
    // fixed start first: a page's reason or a new handle ending in
    // " logged in" is no logon.
    std::string_view name;
    const bool before2013 = record.dateText.size() == 8;  // "03/04/13"
    if (before2013 && text.substr(0, kUser.size()) == kUser && text.size() > kUser.size() + kLoggedIn.size() &&
        text.substr(text.size() - kLoggedIn.size()) == kLoggedIn) {
      name = text.substr(kUser.size(), text.size() - kUser.size() - kLoggedIn.size());  // before 1.10 A37
    } else if (text.substr(0, kCreated.size()) == kCreated) {
      name = text.substr(kCreated.size());
    } else if (text.substr(0, kChatPage.size()) == kChatPage) {
      continue;
    } else if (text.size() > kLoggedIn.size() && text.substr(text.size() - kLoggedIn.size()) == kLoggedIn) {
      name = text.substr(0, text.size() - kLoggedIn.size());
    } else {
      continue;
    }
    record.name = printableName(name, scratch);
    record.connection = connection;
    sink(record);
    ++stats.calls;
    ++stats.found;
  }
}

}  // namespace board_logs
