/*
 * Sends a log to the reader of its format and gathers the counts. One ReadState serves all files
 * of a run, because ENiGMA½ and Magicka logins may wait there for a connect line from another
 * file. Call finishReading after the last file, or the logins still waiting are lost.
 */
#include "tally/log_readers.h"

#include <string>

#include "base/failure.h"
#include "base/quoted_name.h"
#include "tally/enigma_log.h"
#include "tally/magicka_log.h"
#include "tally/mystic_log.h"
#include "tally/synchronet_json_log.h"
#include "tally/synchronet_log.h"
#include "tally/wwiv_log.h"

namespace tally {

void readCalls(LogFormat format, const LogInput& input, std::string_view fileName, const ReadOptions& options,
               ReadState& state, const CallSink& sink, ReadStats& stats) {
  LineReader lines = lineReader(input, fileName);
  switch (format) {
    case LogFormat::callers:
      throw base::Failure(base::FailureKind::invalidArgument,
                         base::quotedName(fileName) + ": the callers log is read by the callers-log reader");
    case LogFormat::synchronet: readSynchronetLog(lines, sink, stats); break;
    case LogFormat::synchronetJson: readSynchronetJsonLog(lines, options, sink, stats); break;
    case LogFormat::mystic: readMysticLog(lines, sink, stats); break;
    case LogFormat::wwiv: readWwivLog(lines, sink, stats); break;
    case LogFormat::enigma: readEnigmaLog(lines, options, state.enigma, sink, stats); break;
    case LogFormat::magicka: readMagickaLog(lines, fileName, state.magicka, sink, stats); break;
  }
  // Added once the reader is done, since the line reader's counts grow as lines are taken from it.
  stats.lines += lines.lines;
  stats.skipped += lines.tooLong;
}

void finishReading(ReadState& state, const CallSink& sink, ReadStats& stats) {
  // finishJoin only hands calls on, so they are counted here.
  const CallSink counted = [&](const CallRecord& record) {
    ++stats.calls;
    sink(record);
  };
  finishJoin(state.enigma, counted);
  finishJoin(state.magicka, counted);
}

}  // namespace tally
