#include "app/hourgraph/run.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "app/hourgraph/options.h"
#include "app/hourgraph/outputs.h"
#include "app/hourgraph/read_logs.h"
#include "app/standard_streams.h"
#include "base/failure.h"
#include "base/quoted_name.h"
#include "base/signal_cleanup.h"
#include "base/write_all.h"
#include "console/terminal.h"
#include "history/call_history.h"

namespace app {

namespace {

// The failure's line on standard error, naming the log and its line when the
// failure is about one (every name quoted, and the whole line once more, so
// that nothing in it can send a terminal sequence or start a line); the exit
// status.
int reportHourgraphFailure(const base::Failure& failure, const std::string& reading) {
  std::string line = "hourgraph: ";
  if (!failure.detail.empty() && !reading.empty()) {
    line += reading == "-" ? std::string("standard input") : base::quotedName(reading);
    if (failure.lineNumber > 0) {
      line += ':';
      line += std::to_string(failure.lineNumber);
    }
    line += ": " + failure.detail;
  } else {
    line += failure.what();
  }
  line = base::quotedName(line) + "\n";
  if (failure.kind == base::FailureKind::usage) line += "Try 'hourgraph --help' for more information.\n";
  base::writeAll(2, line);
  return failure.kind == base::FailureKind::usage ? 2 : 1;
}

// Colours on a terminal unless --no-colour or a non-empty NO_COLOR says no.
bool coloursWanted(const HourgraphOptions& options) { return !options.noColour && !console::noColourAsked(); }

}  // namespace

int runHourgraph(int argc, const char* const* argv) {
  // Output meant for a closed standard output is a failure, not lost.
  ensureStandardStreams(true);
  std::setlocale(LC_CTYPE, "");  // the terminal's charset (console/charset.h)
  base::installSignalCleanup();
  std::string reading;  // the log being read, for the report
  try {
    HourgraphOptions options = readHourgraphOptions(argc, argv);
    // A call cannot bear a date after the run's own (and a day's grace for
    // time zones): a later one is a caller's text, no call.
    options.filter.latestDay = records::latestCallDay();
    if (options.help) {
      writeStdout(hourgraphHelp());
      return 0;
    }
    if (options.version) {
      writeStdout(hourgraphVersion());
      return 0;
    }
    // The outputs are checked against the logs (a folder's one by one) and
    // each other before anything is written, and, as far as a user sees,
    // before any log is counted: a failure of the reading comes after theirs.
    LogPlan plan = planHourgraphLogs(options, [](const std::string& line) { base::writeAll(2, line + "\n"); });
    std::vector<OutputTarget> targets;
    HourgraphReading logs;
    std::vector<records::HourTally> periodTallies;  // the tally of each --period
    if (options.historyFile.empty()) {
      logs = tallyHourgraphLogs(options, std::move(plan), reading,
                                [&](const std::vector<LogIdentity>& read) { targets = resolveOutputs(options, read); });
    } else {
      // The calls read now join the history, which is committed before any
      // output is written; the outputs are drawn from all of it.
      recogniseFolderLogs(plan);
      std::vector<LogIdentity> read;
      for (const PlannedLog& log : plan.logs) read.push_back(LogIdentity{log.name, log.id});
      targets = resolveOutputs(options, read);
      const std::unique_ptr<base::ReplaceFile> file = resolveHistory(options, read, targets);
      history::CallHistory calls;
      history::openHistory(calls, *file, options.historyFile, options.lockTimeoutSeconds);
      logs = readHourgraphCalls(options, std::move(plan), reading, calls);
      history::mergeRun(calls);
      const std::int64_t skipped = logs.tally.skipped;  // this run's, as are the records dated in the future
      const std::int64_t future = logs.tally.future;
      logs.tally = history::drawHistory(calls, options.filter);
      logs.tally.skipped = skipped;
      logs.tally.future = future;
      for (std::size_t i = 0; i < options.periods.size(); ++i) {
        const HourgraphOptions period = periodOptions(options, i);
        periodTallies.push_back(history::drawHistory(calls, period.filter));
        periodTallies.back().skipped = skipped;
        periodTallies.back().future = future;
      }
      history::commitHistory(calls);
    }
    for (const std::string& warning : logs.warnings) base::writeAll(2, warning + "\n");
    if (options.verbose) base::writeAll(2, readingSummary(logs));
    const records::HourTally& tally = logs.tally;
    if (graphOnStdout(options)) {
      writeGraphToStdout(tally, options, coloursWanted(options));
    } else {
      std::vector<OutputFile> outputs = hourgraphOutputs(tally, options);
      for (std::size_t i = 0; i < options.periods.size(); ++i)
        for (OutputFile& output : hourgraphOutputs(periodTallies[i], periodOptions(options, i)))
          outputs.push_back(std::move(output));
      replaceOutputs(targets, writeDirectOutputs(targets, std::move(outputs)), options.lockTimeoutSeconds);
    }
    return 0;
  } catch (const base::Failure& failure) {
    return reportHourgraphFailure(failure, reading);
  } catch (const std::bad_alloc&) {
    return reportHourgraphFailure(base::Failure(base::FailureKind::ioError, "out of memory"), reading);
  }
}

}  // namespace app
