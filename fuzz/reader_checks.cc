/*
 * Turns one byte string into two board logs, reads them in a single run and tests what comes out.
 * checkLogReaders takes its settings from the first byte; its sink then counts each call, adds it
 * to the hour tally and has checkRecord look at it. Both reads share one state, and finishReading
 * has to follow them before the counts are compared. checkHourTally comes last because it needs
 * the complete tally. An empty string means that no check objected.
 */
#include "fuzz/checks.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/hourgraph/log_formats.h"
#include "base/byte_source.h"
#include "base/failure.h"
#include "board_logs/log_readers.h"
#include "board_logs/reader_text.h"
#include "graph/layout.h"
#include "records/call_date.h"
#include "records/hour_tally.h"

namespace fuzz {

namespace {

// The plain control bytes are refused with either value of utf8; the C1 pairs are looked for only
// when it is set.
std::string checkRecord(const records::CallRecord& r, bool utf8) {
  if (r.hour < 0 || r.hour > 23 || r.minute < 0 || r.minute > 59) return "clock time out of range";
  // A record with year 0 passes whatever its month and day hold.
  if (r.date.year != 0 && !records::validDate(r.date)) return "invalid date";
  for (std::size_t i = 0; i < r.name.size(); ++i) {
    const auto c = static_cast<unsigned char>(r.name[i]);
    if (c < 32 || c == 127) return "control byte in a name";
    // In UTF-8, C2 followed by 80 to 9F encodes U+0080 to U+009F, so C2 85 is refused and C2 A0
    // passes. The bound on i keeps a name that ends in C2 from being read past its end.
    if (utf8 && c == 0xC2 && i + 1 < r.name.size() && static_cast<unsigned char>(r.name[i + 1]) < 0xA0 &&
        static_cast<unsigned char>(r.name[i + 1]) >= 0x80)
      return "C1 control in a UTF-8 name";
  }
  for (const char c : r.dateText)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "control byte in a date text";
  if (r.bps < 0) return "negative speed";
  return "";
}

// hourgraph's tally of the calls: counts that agree, a period in order,
// and the graph with its connection lines on the bulletin's grid.
std::string checkHourTally(records::HourTally& t, std::int64_t handed) {
  records::takePeriodByDate(t);
  if (t.calls != handed) return "tally counts other calls than were handed on";
  std::int64_t slots = 0;
  for (int hour = 0; hour < 24; ++hour) slots += t.table.firstHalf[hour] + t.table.secondHalf[hour];
  std::int64_t connections = 0;
  for (const std::int64_t count : t.connections) connections += count;
  if (slots != t.calls || connections != t.calls) return "slots or connections do not sum to the calls";
  // One valid and one invalid date end here, so the next test needs to ask only about the first
  // before it takes the day number of both.
  if (records::validDate(t.firstDate) != records::validDate(t.lastDate)) return "half a period";
  if (records::validDate(t.firstDate) && records::dayNumber(t.firstDate) > records::dayNumber(t.lastDate))
    return "period ends before it starts";
  if ((t.table.firstDate.size() != 8 && !t.table.firstDate.empty()) || t.table.lastDate.size() > 8)
    return "period text not MM-DD-YY";
  if (t.calls == 0) return "";
  const graph::GraphLines lines = graph::layoutConnectionGraph(t.table, t.connections, t.calls, graph::GraphSettings{});
  if (lines.body.size() != 20) return "graph with connection lines not 20 lines";
  for (const std::string& line : lines.body)
    if (line.size() != 79) return "graph line not 79 characters: " + line;
  if (lines.period.find("Representing " + std::to_string(t.calls) + " Calls") == std::string::npos)
    return "heading does not count every call";
  return "";
}

}  // namespace

std::string checkLogReaders(std::string_view bytes) {
  if (bytes.empty()) return "";
  const auto pick = static_cast<unsigned char>(bytes[0]);
  // Every board-package format: all but the callers log, which the
  // callers-log checks cover.
  const app::LogFormat format = app::kBoardFormats[pick % app::kBoardFormatCount];
  const bool utc = pick & 0x80;
  std::string_view log = bytes.substr(1);
  // Bits 3 to 6 give the cut in fifteenths: a first byte of 42 gives 5, which cuts a log of 30
  // bytes after byte 10. With 0 the first file is empty, with 15 the second.
  const std::size_t cut = log.empty() ? 0 : (static_cast<std::size_t>(pick >> 3 & 0x0F) * log.size()) / 15;
  const std::string_view parts[2] = {log.substr(0, cut), log.substr(cut)};
  const char* names[2] = {"20250304.log", "20250305.log"};

  app::ReadState state;
  board_logs::ReadStats stats;
  board_logs::ReadOptions options;
  options.utc = utc;
  std::int64_t handed = 0;
  std::string broken;
  records::HourTally tally;
  const board_logs::CallSink sink = [&](const records::CallRecord& r) {
    ++handed;
    records::countRecord(tally, r);
    // Only the first broken record is reported, but counting goes on so that the totals can still
    // be compared.
    if (broken.empty()) broken = checkRecord(r, app::formatRow(format).utf8Names);
  };
  try {
    for (int i = 0; i < 2; ++i) {
      base::ByteSource input;
      input.bytes = parts[i];
      app::readCalls(format, input, names[i], options, state, sink, stats);
    }
    app::finishReading(state, sink, stats);
    // Recognition takes any bytes too.
    (void)app::detectFormat(log);
  } catch (const base::Failure& failure) {
    // No input may end in a base::Failure here, whether from reading, finishing or recognising the
    // format.
    return std::string("unexpected failure: ") + failure.what();
  }
  if (!broken.empty()) return broken;
  for (std::size_t at = 0; at < log.size();) {
    // A last line without a line feed makes find return npos, which min turns into the end of the
    // log.
    const std::size_t end = std::min(log.find('\n', at), log.size());
    if (std::string json = checkJsonLine(log.substr(at, end - at)); !json.empty()) return json;
    at = end + 1;
  }
  if (handed != stats.calls) return "calls handed on differ from the count";
  if (stats.skipped > stats.lines) return "more lines skipped than read";
  if (stats.calls > stats.lines) return "more calls than lines";
  return checkHourTally(tally, handed);
}

}  // namespace fuzz
