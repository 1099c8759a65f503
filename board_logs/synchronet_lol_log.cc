/*
 * Turns a logoff list into call records, one for each line that parses. A line is cut into a
 * fixed-width alias and eleven space-separated fields, and all of them must have the right form
 * before the line is accepted. The lines carry times but no date, so the date is taken once from
 * the file name and given to every record. The line test runs the same parser as the reader.
 */
#include "board_logs/synchronet_lol_log.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/trim.h"
#include "board_logs/reader_text.h"
#include "records/call_date.h"

namespace board_logs {

namespace {

// The alias's columns (logout.cpp writes it cut or padded to 25).
constexpr std::size_t kAliasWidth = 25;

// One line's fields.
struct LolLine {
  std::string_view alias;
  std::string_view connection;
  int hour = 0;
  int minute = 0;
};

// "19:15" as hour and minute; false for anything else.
bool readClock(std::string_view text, int& hour, int& minute) {
  if (text.size() != 5 || text[2] != ':') return false;
  hour = records::digitsAt(text, 0, 2);
  minute = records::digitsAt(text, 3, 2);
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// The fields of `line`, the columns after the alias split at spaces (a
// three-digit node or a long call moves the later ones); false for any other
// line.
bool readLine(std::string_view line, LolLine& out) {
  // The alias may contain spaces, so it is taken by width, and the splitting starts only at the
  // space in column 25, counted from 0.
  if (line.size() <= kAliasWidth + 1 || line[kAliasWidth] != ' ') return false;
  std::array<std::string_view, 11> fields{};  // node, connection, logon, logoff, minutes, six counts
  std::size_t count = 0;
  std::size_t at = kAliasWidth;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) break;
    // The last field has no space after it; min turns npos into the end of the line.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    // A twelfth field rejects the line before it could be written past the array.
    if (count == fields.size()) return false;
    fields[count++] = line.substr(at, end - at);
    at = end;
  }
  if (count != fields.size() || wholeNumber(fields[0]) < 0) return false;
  int logoffHour = 0;
  int logoffMinute = 0;
  // The logoff time is checked but not kept. The logon time may already be stored in `out` when a
  // later check fails, so `out` counts only on true.
  if (!readClock(fields[2], out.hour, out.minute) || !readClock(fields[3], logoffHour, logoffMinute)) return false;
  for (std::size_t i = 4; i < fields.size(); ++i)
    if (wholeNumber(fields[i]) < 0) return false;
  out.alias = base::trimRight(line.substr(0, kAliasWidth));
  out.connection = fields[1];
  return true;
}

// Also sets the record's bps when the word is a positive number: "2400" gives a modem call at
// 2400, while "0" gives `other` and leaves bps alone.
records::Connection connectionOf(std::string_view word, records::CallRecord& record) {
  if (word == "Telnet") return records::Connection::telnet;
  if (word == "SSH") return records::Connection::ssh;
  if (word == "RLogin") return records::Connection::rlogin;
  if (const std::int64_t bps = wholeNumber(word); bps > 0) {
    record.bps = bps;
    return records::Connection::modem;
  }
  return records::Connection::other;
}

}  // namespace

bool isSynchronetLolLine(std::string_view line) {
  LolLine fields;
  return readLine(line, fields);
}

records::CallDate synchronetLolFileDate(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  // Six characters must stand alone or be followed by a dot, so "030425.lol" passes and
  // "0304255.lol" does not.
  if (base.size() < 6 || (base.size() > 6 && base[6] != '.')) return records::CallDate{};
  const int year = records::digitsAt(base, 4, 2);
  // 25 becomes 2025 and 95 becomes 1995. A negative result means the digits were unreadable; it is
  // mapped to 0 so that adding 2000 cannot turn it into a plausible year.
  const records::CallDate date{year < 0    ? 0
                               : year < 90 ? 2000 + year
                                           : 1900 + year,
                               records::digitsAt(base, 0, 2), records::digitsAt(base, 2, 2)};
  return records::validDate(date) ? date : records::CallDate{};
}

void readSynchronetLolLog(LineReader& lines, std::string_view fileName, const ReadOptions&, SessionJoin*,
                          const CallSink& sink, ReadStats& stats) {
  const records::CallDate date = synchronetLolFileDate(fileName);
  std::string scratch;
  while (const auto next = nextLine(lines)) {
    const std::string_view line = *next;
    // Blank lines are passed over without counting as skipped.
    if (base::trimRight(line).empty()) continue;
    LolLine fields;
    if (!readLine(line, fields)) {
      ++stats.skipped;
      continue;
    }
    records::CallRecord record;
    // When the file name gives no date, the calls are still delivered, with the empty date.
    record.date = date;
    record.hour = fields.hour;
    record.minute = fields.minute;
    // The name may point into the line or into `scratch`, which is reused for each line, so it is
    // good only during the sink call.
    record.name = printableName(fields.alias, scratch);
    record.connection = connectionOf(fields.connection, record);
    sink(record);
    ++stats.calls;
    ++stats.found;
  }
}

}  // namespace board_logs
