/*
 * Turns the daily log into call records, one session block at a time. A valid header line closes
 * the block before it and opens a new one; the lines that follow fill in the connection, the speed
 * and the name. Nothing reaches the sink until the next header or the end of the log closes the
 * block, and a block without a logon line is dropped. The header test and the reader share one
 * parser, so both accept the same headers.
 */
#include "board_logs/synchronet_log.h"

#include <string>

#include "base/trim.h"
#include "board_logs/reader_text.h"
#include "records/call_date.h"

namespace board_logs {

namespace {

struct Header {
  records::CallDate date;
  int hour = 0;
  int minute = 0;
  // This is a view into the parsed line, so a block that outlives the line has to copy it.
  std::string_view dateText;  // "Tue Mar 04 2025"
};

// Stops at line.size() at the latest, a position that substr and compare still accept.
std::size_t skipSpaces(std::string_view line, std::size_t at) {
  while (at < line.size() && line[at] == ' ') ++at;
  return at;
}

// The header fields, or false when `line` is not a header.
bool readHeader(std::string_view line, Header& header) {
  // The length check comes first because the fixed positions up to 8 are read without further
  // tests.
  if (line.size() < 30 || line.compare(0, 3, "@  ") != 0 || line[5] != ':') return false;
  int hour = records::digitsAt(line, 3, 2);
  const int minute = records::digitsAt(line, 6, 2);
  const char half = line[8];
  if (hour < 0 || minute < 0 || minute > 59) return false;
  if (half == 'a' || half == 'p') {
    if (hour < 1 || hour > 12) return false;
    // On the 12-hour clock 12 counts as 0: 07:15p gives 7 + 12 = 19, 12:05a gives 0 and 12:05p
    // gives 12. A space in place of the letter means a 24-hour time, up to 23.
    hour = hour % 12 + (half == 'p' ? 12 : 0);
  } else if (half != ' ' || hour > 23) {
    return false;
  }
  std::size_t at = skipSpaces(line, 9);
  // At least one space must follow the clock, and the 15 characters of the date must fit, or the
  // indexing below would run past the line.
  if (at == 9 || line.size() - at < 15) return false;
  const std::string_view dateText = line.substr(at, 15);
  if (!isWeekdayName(dateText.substr(0, 3)) || dateText[3] != ' ' || dateText[7] != ' ' || dateText[10] != ' ')
    return false;
  records::CallDate date{records::digitsAt(dateText, 11, 4), monthOfName(dateText.substr(4, 3)),
                         records::digitsAt(dateText, 8, 2)};
  if (!records::validDate(date)) return false;
  at = skipSpaces(line, at + 15);
  if (line.compare(at, 4, "Node") != 0) return false;
  at = skipSpaces(line, at + 4);
  const std::string_view node = base::trimRight(line.substr(at));
  if (wholeNumber(node) < 0) return false;
  // Filled in only after every check has passed, so a rejected line leaves the caller's header
  // untouched.
  header = Header{date, hour, minute, dateText};
  return true;
}

// The session block being read.
struct Block {
  bool open = false;
  bool loggedOn = false;  // a "++" logon line
  bool named = false;
  records::CallRecord record;
  // The texts are owned here because the record is delivered only after later lines have been
  // read.
  std::string dateText;
  std::string name;
  std::string nameScratch;
};

// Safe to call with no block open, as happens at the first header. The name handed to the sink may
// point into the block's strings, which the next header and logon line overwrite.
void closeBlock(Block& block, const CallSink& sink, ReadStats& stats) {
  if (block.open && block.loggedOn) {
    block.record.dateText = block.dateText;
    block.record.name = printableName(block.name, block.nameScratch);
    sink(block.record);
    ++stats.calls;
    ++stats.found;
  }
  block.open = false;
}

records::Connection connectionOfWord(std::string_view word) {
  if (word == "Telnet") return records::Connection::telnet;
  if (word == "SSH") return records::Connection::ssh;
  if (word == "RLogin") return records::Connection::rlogin;
  return records::Connection::other;
}

}  // namespace

bool isSynchronetHeader(std::string_view line) {
  Header header;
  return readHeader(line, header);
}

void readSynchronetLog(LineReader& lines, std::string_view, const ReadOptions&, SessionJoin*, const CallSink& sink,
                       ReadStats& stats) {
  Block block;
  while (const auto next = nextLine(lines)) {
    const std::string_view line = *next;
    if (line.size() < 3) continue;
    const std::string_view code = line.substr(0, 3);
    if (code == "@  ") {
      Header header;
      if (!readHeader(line, header)) {
        ++stats.skipped;
        continue;
      }
      closeBlock(block, sink, stats);
      block.open = true;
      block.loggedOn = false;
      block.named = false;
      block.name.clear();
      block.dateText.assign(header.dateText);
      block.record = records::CallRecord{};
      block.record.date = header.date;
      block.record.hour = header.hour;
      block.record.minute = header.minute;
      block.record.connection = records::Connection::other;
      continue;
    }
    if (!block.open) continue;
    if (code == "@+ ") {
      const std::string_view rest = line.substr(3);
      // A detected dial-up speed outranks this word, whichever of the two lines comes first.
      if (block.record.connection != records::Connection::modem)
        block.record.connection = connectionOfWord(rest.substr(0, rest.find(' ')));
    } else if (code == "@S ") {
      static constexpr std::string_view kDetected = " connection detected at ";
      const std::size_t at = line.find(kDetected);
      if (at == std::string_view::npos) continue;
      const std::string_view rest = line.substr(at + kDetected.size());
      const std::size_t space = rest.find(' ');
      const std::int64_t bps = wholeNumber(rest.substr(0, space));
      // For "2400 bps" the space is at 4 and the rest must be exactly " bps". The npos test has to
      // precede substr(space), which would throw.
      if (bps < 0 || space == std::string_view::npos || rest.substr(space) != " bps") {
        ++stats.skipped;
        continue;
      }
      block.record.connection = records::Connection::modem;
      block.record.bps = bps;
    } else if (code == "++ ") {
      // Set before the name is parsed, so a logon line with an unreadable name still makes the
      // block a call, and a later "++" line may supply the name.
      block.loggedOn = true;
      if (block.named) continue;
      // "++ (0012)  Carol Tester               Logon 4821 - 1": the alias,
      // padded to 25, ends at the first two spaces after it.
      const std::size_t close = line.find(")  ", 3);
      if (line.size() < 5 || line[3] != '(' || close == std::string_view::npos ||
          wholeNumber(line.substr(4, close - 4)) < 0) {
        ++stats.skipped;
        continue;
      }
      const std::string_view rest = line.substr(close + 3);
      block.name.assign(rest.substr(0, rest.find("  ")));
      block.named = true;
    }
    // "N" lines (a new user's registration) make no call: a registration
    // refused or canceled leaves them without a logon, and a completed one is
    // followed by its "++" logon line.
  }
  // The last block has no header after it to close it.
  closeBlock(block, sink, stats);
}

}  // namespace board_logs
