/*
 * Runs the whole program and turns its result into an exit status. Options are read first, then
 * all logs are tallied, and only then is output produced, so a failure in the command line or a
 * log leaves existing output files untouched. Failures travel as exceptions to runHourgraph, which
 * reports them in one line on standard error.
 */
#include "app/hourgraph_run.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "base/failure.h"
#include "app/hourgraph_input.h"
#include "app/hourgraph_options.h"
#include "app/hourgraph_outputs.h"
#include "base/signal_cleanup.h"
#include "base/write_all.h"
#include "app/standard_streams.h"

namespace app {

namespace {

// The failure's line on standard error, naming the log and its line when the
// failure is about one; the exit status.
int reportHourgraphFailure(const base::Failure& failure, const std::string& reading) {
  std::string line = "hourgraph: ";
  if (!failure.detail.empty() && !reading.empty()) {
    line += reading == "-" ? std::string("standard input") : reading;
    if (failure.lineNumber > 0) {
      line += ':';
      line += std::to_string(failure.lineNumber);
    }
    line += ": " + failure.detail;
  } else {
    line += failure.what();
  }
  base::writeAll(2, line + "\n");
  return failure.kind == base::FailureKind::usage ? 2 : 1;
}

// Colours on a terminal unless --no-colour or a non-empty NO_COLOR says no.
bool coloursWanted(const HourgraphOptions& options) {
  const char* noColor = std::getenv("NO_COLOR");
  // NO_COLOR set to an empty string counts as unset.
  return !options.noColour && !(noColor && *noColor);
}

}  // namespace

int runHourgraph(int argc, const char* const* argv) {
  ensureStandardStreams();
  base::installSignalCleanup();
  // Declared outside the try block so that the handlers can still see which log was open.
  std::string reading;  // the log being read, for the report
  try {
    const HourgraphOptions options = readHourgraphOptions(argc, argv);
    // Help wins when --version is given too, and neither opens a log.
    if (options.help) {
      base::writeAll(1, hourgraphHelp());
      return 0;
    }
    if (options.version) {
      base::writeAll(1, "hourgraph (hourbar) " HOURBAR_VERSION "\n");
      return 0;
    }
    const HourgraphReading logs = tallyHourgraphLogs(options, reading);
    for (const std::string& warning : logs.warnings) base::writeAll(2, warning + "\n");
    if (options.verbose) base::writeAll(2, readingSummary(logs));
    const tally::HourTally& tally = logs.tally;
    if (graphOnStdout(options)) {
      writeGraphToStdout(tally, options, coloursWanted(options));
    } else {
      replaceOutputs(hourgraphOutputs(tally, options));
    }
    return 0;
  } catch (const base::Failure& failure) {
    return reportHourgraphFailure(failure, reading);
  } catch (const std::bad_alloc&) {
    // Reported as an ioError, which gives exit status 1.
    return reportHourgraphFailure(base::Failure(base::FailureKind::ioError, "out of memory"), reading);
  }
}

}  // namespace app
