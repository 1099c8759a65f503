#include "app/hourgraph_run.h"

#include <unistd.h>

#include <clocale>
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
  line += '\n';
  if (failure.kind == base::FailureKind::usage) line += "Try 'hourgraph --help' for more information.\n";
  base::writeAll(2, line);
  return failure.kind == base::FailureKind::usage ? 2 : 1;
}

// Colours on a terminal unless --no-colour or a non-empty NO_COLOR says no.
bool coloursWanted(const HourgraphOptions& options) {
  const char* noColor = std::getenv("NO_COLOR");
  return !options.noColour && !(noColor && *noColor);
}

}  // namespace

int runHourgraph(int argc, const char* const* argv) {
  ensureStandardStreams();
  std::setlocale(LC_CTYPE, "");  // the terminal's charset (console/charset.h)
  base::installSignalCleanup();
  std::string reading;  // the log being read, for the report
  try {
    const HourgraphOptions options = readHourgraphOptions(argc, argv);
    if (options.help) {
      base::writeAll(1, hourgraphHelp());
      return 0;
    }
    if (options.version) {
      base::writeAll(1, hourgraphVersion());
      return 0;
    }
    const HourgraphReading logs = tallyHourgraphLogs(options, reading);
    if (options.verbose) base::writeAll(2, readingSummary(logs));
    const tally::HourTally& tally = logs.tally;
    if (graphOnStdout(options)) {
      writeGraphToStdout(tally, options, coloursWanted(options));
    } else {
      replaceOutputs(writeDirectOutputs(hourgraphOutputs(tally, options)));
    }
    return 0;
  } catch (const base::Failure& failure) {
    return reportHourgraphFailure(failure, reading);
  } catch (const std::bad_alloc&) {
    return reportHourgraphFailure(base::Failure(base::FailureKind::ioError, "out of memory"), reading);
  }
}

}  // namespace app
