#pragma once

#include <stdexcept>
#include <string>

namespace app {

// What went wrong, in the terms of the classic BASIC run-time errors the
// tool's stop notice reports.
enum class FailureKind {
  fileNotFound,
  divisionByZero,
  overflow,
  typeMismatch,
  invalidArgument,
  ioError,
};

// The one failure type of the program. Thrown where a failure arises and
// caught only by the error report, which prints `what()` as its first line.
struct Failure : std::runtime_error {
  Failure(FailureKind kind, const std::string& message)
      : std::runtime_error(message), kind(kind) {}
  FailureKind kind;
};

// The classic BASIC error number of a kind (53 file not found, 11 division
// by zero, 6 overflow, 13 type mismatch, 5 illegal function call, 57 device
// I/O error); the stop notice shows it in its location.
int basicErrorNumber(FailureKind kind);

// The system's error text for errno value `err`, as strerror gives it.
std::string systemErrorText(int err);

}  // namespace app
