/*
 * Looks up a number for each failure kind and a text for an errno value; nothing here throws a
 * Failure itself.
 */
#include "base/failure.h"

#include <cstring>

namespace base {

int basicErrorNumber(FailureKind kind) {
  switch (kind) {
    case FailureKind::fileNotFound: return 53;
    case FailureKind::divisionByZero: return 11;
    case FailureKind::overflow: return 6;
    case FailureKind::typeMismatch: return 13;
    case FailureKind::invalidArgument: return 5;
    case FailureKind::ioError: return 57;
    case FailureKind::usage: return 5;
  }
  // Reached only by a value outside the enumerators.
  return 0;
}

std::string systemErrorText(int err) { return std::strerror(err); }

}  // namespace base
