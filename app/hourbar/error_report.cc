#include "app/hourbar/error_report.h"

#include <cstdio>

#include "base/quoted_name.h"

namespace app {

int basicErrorNumber(base::FailureKind kind) {
  switch (kind) {
    case base::FailureKind::fileNotFound: return 53;
    case base::FailureKind::noCalls: return 11;
    case base::FailureKind::numberOutOfRange: return 6;
    case base::FailureKind::notANumber: return 13;
    case base::FailureKind::invalidArgument: return 5;
    case base::FailureKind::ioError: return 57;
    case base::FailureKind::usage: return 5;
  }
  return 0;
}

std::string stopLocation(int step, base::FailureKind kind) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(step) & 0xFFFFu,
                static_cast<unsigned>(basicErrorNumber(kind)) & 0xFFFFu);
  return text;
}

int reportFailure(const base::Failure& failure, const RunOptions& options, int step, console::Console& console) {
  // A file name in the line cannot send a terminal sequence or start a line.
  const std::string line = base::quotedName(failure.what());
  console::printLine(console, line);
  if (options.colourBulletin && options.bulletinName.empty())
    console::printLine(console, "No 'BULLETIN' file Specified, can't use ANSI");
  // Where stdout may fail or go nowhere (cron), the reason still reaches
  // whoever reads standard error.
  console::reportOnStandardError(console, line);

  // Two line ends, then the STOP line: "STOP", " in ", "line ",
  // "No line number in ", "module ", "HOURBAR " and " at address ", the
  // location, CR LF.
  std::string notice;
  notice.reserve(96);
  notice.append("\r\n\r\nSTOP in line No line number in module HOURBAR  at address ");
  notice.append(stopLocation(step, failure.kind));
  notice.append("\r\n");
  console::writeStandardOutput(console, notice);

  if (console::interactive(console)) {
    console::writeStandardOutput(console, "\r\nHit any key to return to system");
    console::waitForKey(console);
    console::writeStandardOutput(console, "\r\n");
  }
  console::closeConsole(console);
  return 1;
}

}  // namespace app
