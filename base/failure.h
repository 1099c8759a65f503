#pragma once

#include <stdexcept>
#include <string>

namespace base {

// What went wrong.
enum class FailureKind {
  fileNotFound,      // a log that is not there
  noCalls,           // nothing to draw: no call that a graph or bulletin shows
  numberOutOfRange,  // a log's number too large for its field
  notANumber,        // a log's field that should be a number and is not
  invalidArgument,   // an input or a setting the run cannot take
  ioError,           // a file that cannot be opened, read or written
  usage,             // a command line the program cannot take (hourgraph's exit status 2)
};

// The one failure type of the program. Thrown where a failure arises and
// caught only by the error report, which prints `what()` as its first line.
// A failure about an input also carries its reason without the file's name
// (`detail`) and the line it stands in, for a report that names the file.
struct Failure : std::runtime_error {
  Failure(FailureKind kind, const std::string& message, const std::string& detail = {}, long long lineNumber = 0)
      : std::runtime_error(message), kind(kind), detail(detail), lineNumber(lineNumber) {}
  FailureKind kind;
  std::string detail;        // e.g. "number out of range"; empty when the message says it all
  long long lineNumber = 0;  // the input's line (from 1), 0 for none
};

// The system's error text for errno value `err`, as strerror gives it.
std::string systemErrorText(int err);

}  // namespace base
