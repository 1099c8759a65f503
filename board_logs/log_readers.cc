/*
 * Runs a format's reader over one log at a time, adding to the caller's counts and session join,
 * and at the end hands on the logins still waiting. finishReading belongs after the last readLog,
 * since a later file may still hold a waiting login's connect line. The other functions merge
 * counts and put variant bits into words.
 */
#include "board_logs/log_readers.h"

#include <string>
#include <utility>

namespace board_logs {

void readLog(BoardLogReader read, const base::ByteSource& input, std::string_view fileName, const ReadOptions& options,
             SessionJoin* join, const CallSink& sink, ReadStats& stats) {
  LineReader lines = lineReader(input, fileName);
  read(lines, fileName, options, join, sink, stats);
  // Added only once `read` returns, so a failure thrown from it leaves these counts out.
  stats.lines += lines.lines;
  stats.skipped += lines.tooLong;
}

void addReadStats(ReadStats& stats, const ReadStats& more) {
  stats.lines += more.lines;
  stats.calls += more.calls;
  stats.skipped += more.skipped;
  stats.found += more.found;
  // OR, not a sum: kEnigmaSince2022Aug (1) added twice would give 2, which is kEnigma2022MayToAug.
  stats.variants |= more.variants;
}

std::string variantText(unsigned variants) {
  static constexpr std::pair<unsigned, const char*> kNames[] = {
      {kEnigmaSince2022Aug, "wordings since 2022-08-18"},
      {kEnigma2022MayToAug, "wordings of 2022-05-07 to 2022-08-18"},
      {kEnigmaBefore2022May, "wordings before 2022-05-07"},
      {kWwivWords, "connection words since 2021-02-27"},
      {kWwivBps, "bps numbers before 2021-02-27"},
      {kEnigmaNoSession, "no client's session in it: the web server's log, no calls by its nature"},
      {kMysticServerLog, "the server's log, no calls by its nature"},
      {kWwivFailedLogons, "failed logons only"},
  };
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if ((variants & bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

void finishReading(SessionJoin& join, const CallSink& sink, ReadStats& stats) {
  // Raises `calls` alone, as `found` took in these calls when their logins were read.
  const CallSink counted = [&](const records::CallRecord& record) {
    ++stats.calls;
    sink(record);
  };
  finishJoin(join, counted);
}

}  // namespace board_logs
