/*
 * Supplies the bytes of the callers log, from a descriptor or from memory, and raises the failures
 * that name its lines. Both sources report the end of the log by returning 0, and a read may
 * return fewer bytes than asked for.
 */
#include "tally/log_reading.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/failure.h"

namespace tally {

std::size_t readLogBytes(LogSource& source, char* out, std::size_t size) {
  if (source.fd < 0) {
    // The offset never passes the end through this step, so the subtraction stays at 0 or above.
    const std::size_t n = std::min(size, source.bytes.size() - source.offset);
    std::memcpy(out, source.bytes.data() + source.offset, n);
    source.offset += n;
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(source.fd, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A read interrupted by a signal is simply tried again.
    if (errno != EINTR)
      throw app::Failure(app::FailureKind::ioError,
                         "CALLERS.LOG cannot be read: " + app::systemErrorText(errno));
  }
}

void throwLineTooLong(std::int64_t lineNumber) {
  throw app::Failure(app::FailureKind::invalidArgument,
                     "CALLERS.LOG line " + std::to_string(lineNumber) + " is longer than 32767 characters");
}

void throwNumberFailure(NumberStatus status, std::int64_t lineNumber) {
  if (status == NumberStatus::typeMismatch)
    throw app::Failure(app::FailureKind::typeMismatch,
                       "CALLERS.LOG line " + std::to_string(lineNumber) + ": type mismatch in a number");
  // Every status other than a type mismatch is reported as overflow.
  throw app::Failure(app::FailureKind::overflow,
                     "CALLERS.LOG line " + std::to_string(lineNumber) + ": number out of range");
}

}  // namespace tally
