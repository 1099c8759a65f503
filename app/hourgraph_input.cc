#include "app/hourgraph_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "console/console.h"
#include "tally/callers_log_reader.h"
#include "tally/filtered_tally.h"
#include "tally/log_file.h"
#include "tally/tally.h"

namespace app {

namespace {

// The log named `name`: "-" is standard input (a copy of it, so that closing
// the log leaves descriptor 0 alone).
tally::LogFile openNamedLog(const std::string& name) {
  if (name != "-") return tally::openLog(name.c_str());
  const int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    const std::string reason = base::systemErrorText(errno);
    throw base::Failure(base::FailureKind::ioError, "standard input cannot be read: " + reason, reason);
  }
  return tally::LogFile(fd);
}

}  // namespace

tally::HourTally tallyHourgraphLogs(const HourgraphOptions& options, std::string& reading) {
  const bool filtered = tally::hasFilter(options.filter);
  tally::HourTally total;
  tally::FilteredTally filteredTally;
  filteredTally.filter = options.filter;
  for (const std::string& name : options.logs) {
    reading = name;
    tally::LogFile log = openNamedLog(name);
    if (filtered) {
      tally::CallersLogReader reader;
      tally::LogSource source;
      source.fd = log.fd;
      tally::startReading(reader, source);
      tally::CallRecord record;
      while (tally::nextRecord(reader, record)) tally::countFiltered(filteredTally, record);
    } else {
      // The console of the model alone: the progress line is drawn nowhere.
      console::Console console;
      tally::addLogTally(total, tally::tallyLog(log, console));
    }
    tally::closeLog(log);
  }
  reading.clear();
  return filtered ? tally::filteredResult(filteredTally) : total;
}

}  // namespace app
