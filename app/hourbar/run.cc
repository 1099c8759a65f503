#include "app/hourbar/run.h"

#include <clocale>
#include <exception>
#include <new>
#include <string>

#include "app/hourbar/bulletin_files.h"
#include "app/hourbar/error_report.h"
#include "app/hourbar/options.h"
#include "app/hourbar/out_of_memory.h"
#include "app/hourbar/panels.h"
#include "app/hourbar/progress_line.h"
#include "app/standard_streams.h"
#include "base/failure.h"
#include "base/replace_file.h"
#include "base/signal_cleanup.h"
#include "callers_log/log_file.h"
#include "callers_log/tally.h"
#include "console/console.h"
#include "graph/bulletin.h"

namespace app {

int runHourbar(int argc, const char* const* argv) {
  // Step 1: arm the error report. Every failure from here on ends in the one
  // catch below.
  ensureStandardStreams();
  std::setlocale(LC_CTYPE, "");  // the terminal's charset (console/charset.h)
  base::installSignalCleanup();
  static int step = 1;
  step = 1;
  armOutOfMemoryReport(&step);
  console::Console console;
  RunOptions options;
  try {
    step = 2;
    const std::string line = takeCommandLine(commandTail(argc, argv));

    step = 3;
    console::openConsole(console);
    console::clear(console);

    step = 4;
    const auto readOptionsResult = readOptions(line);
    if (!readOptionsResult) {
      // Asked for, the panel is a success; a line that names neither /B nor
      // /S is a mistake that cron and systemd must see.
      app::showUsagePanel(console);
      const bool asked = usageAsked(line);
      if (!asked) console::reportOnStandardError(console, "hourbar: no /B or /S on the command line");
      console::closeConsole(console);
      return asked ? 0 : 2;
    }
    options = *readOptionsResult;

    step = 5;
    callers_log::LogFile log = callers_log::openLog();

    step = 6;
    app::showTitlePanel(console);

    step = 7;
    app::ProgressLine progress(console);
    const records::CallTally callTally = callers_log::tallyLog(log, progress);

    step = 8;
    writeGraph(callTally, graphSettings(options), console, base::fileIdOf(log.fd));

    step = 9;
    callers_log::closeLog(log);

    step = 10;
    console::locate(console, 23, 1);

    step = 11;
    console::closeConsole(console);
    return 0;
  } catch (const base::Failure& failure) {
    return reportFailure(failure, options, step, console);
  } catch (const std::bad_alloc&) {
    return reportFailure(base::Failure(base::FailureKind::ioError, "Out of memory"), options, step, console);
  }
}

}  // namespace app
