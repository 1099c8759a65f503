/*
 * Turns failed reads, overlong lines and unreadable number fields into base::Failure exceptions,
 * each with a full message naming the log and a shorter reason without that name.
 */
#include "callers_log/log_reading.h"

#include <cerrno>
#include <optional>
#include <string>

#include "base/failure.h"

namespace callers_log {

std::size_t readLogBytes(base::ByteSource& source, char* out, std::size_t size) {
  const std::optional<std::size_t> n = base::readBytes(source, out, size);
  // Tested before errno is used, so that a shrunken file gets its own message instead of a system
  // error text.
  if (!n && source.shrank)
    throw base::Failure(base::FailureKind::ioError, "CALLERS.LOG changed while it was read",
                        "changed while it was read");
  if (!n) {
    // Fetched first, because building the message could change errno.
    const std::string reason = base::systemErrorText(errno);
    throw base::Failure(base::FailureKind::ioError, "CALLERS.LOG cannot be read: " + reason,
                        "cannot be read: " + reason);
  }
  return *n;
}

void throwLineTooLong(std::int64_t lineNumber) {
  // The limit is written out in both texts, so it has to change together with kMaxLineLength.
  throw base::Failure(base::FailureKind::invalidArgument,
                      "CALLERS.LOG line " + std::to_string(lineNumber) + " is longer than 32767 characters",
                      "line longer than 32767 characters", lineNumber);
}

void throwNumberFailure(NumberStatus status, std::int64_t lineNumber) {
  if (status == NumberStatus::typeMismatch)
    throw base::Failure(base::FailureKind::notANumber,
                        "CALLERS.LOG line " + std::to_string(lineNumber) + ": type mismatch in a number",
                        "type mismatch in a number", lineNumber);
  // Any status but typeMismatch ends here; throwFieldFailure also passes overflow for a number
  // that was read with status ok.
  throw base::Failure(base::FailureKind::numberOutOfRange,
                      "CALLERS.LOG line " + std::to_string(lineNumber) + ": number out of range", "number out of range",
                      lineNumber);
}

}  // namespace callers_log
