#pragma once

#include <stdexcept>
#include <string>

namespace base {

// What went wrong, in the terms of the classic BASIC run-time errors the
// tool's stop notice reports.
enum class FailureKind {
  fileNotFound,
  divisionByZero,
  overflow,
  typeMismatch,
  invalidArgument,
  ioError,
  usage,  // a command line the program cannot take (hourgraph's exit status 2)
};

// The one failure type of the program. Thrown where a failure arises and
// caught only by the error report, which prints `what()` as its first line.
// A failure about an input also carries its reason without the file's name
// (`detail`) and the line it stands in, for a report that names the file.
struct Failure : std::runtime_error {
  Failure(FailureKind kind, const std::string& message, const std::string& detail = {},
          long long lineNumber = 0)
      : std::runtime_error(message), kind(kind), detail(detail), lineNumber(lineNumber) {}
  FailureKind kind;
  std::string detail;        // e.g. "number out of range"; empty when the message says it all
  long long lineNumber = 0;  // the input's line (from 1), 0 for none
};

// The classic BASIC error number of a kind (53 file not found, 11 division
// by zero, 6 overflow, 13 type mismatch, 5 illegal function call, 57 device
// I/O error; 5 for a usage error); the stop notice shows it in its location.
int basicErrorNumber(FailureKind kind);

// The system's error text for errno value `err`, as strerror gives it.
std::string systemErrorText(int err);

}  // namespace base
