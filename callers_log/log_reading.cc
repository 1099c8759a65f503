/*
 * Hands out log bytes from memory or a file descriptor and builds the failures for bad reads,
 * lines and numbers. Every delivery advances the source's offset, so the limit cuts off both kinds
 * of source alike. The throwing read wraps the one that returns nothing on error.
 */
#include "callers_log/log_reading.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/failure.h"

namespace callers_log {

std::optional<std::size_t> tryReadLogBytes(LogSource& source, char* out, std::size_t size) {
  if (source.offset >= source.limit) return 0;
  // The check above keeps this subtraction from wrapping: at offset 100 with limit 150, a request
  // for 32768 bytes shrinks to 50.
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, source.limit - source.offset));
  if (source.fd < 0) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, source.bytes.size() - std::min<std::uint64_t>(source.offset, source.bytes.size())));
    std::memcpy(out, source.bytes.data() + source.offset, n);
    source.offset += n;
    return n;
  }
  for (;;) {
    const ssize_t n = source.positioned ? ::pread(source.fd, out, size, static_cast<off_t>(source.offset))
                                        : ::read(source.fd, out, size);
    // A short read is passed on as it is, so callers must not take fewer bytes than asked for as
    // the end; only 0 means that.
    if (n >= 0) {
      source.offset += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return std::nullopt;
  }
}

std::size_t readLogBytes(LogSource& source, char* out, std::size_t size) {
  const std::optional<std::size_t> n = tryReadLogBytes(source, out, size);
  if (!n) {
    // errno is still that of the failed read, so nothing that may change it can go in between.
    const std::string reason = base::systemErrorText(errno);
    throw base::Failure(base::FailureKind::ioError, "CALLERS.LOG cannot be read: " + reason,
                       "cannot be read: " + reason);
  }
  return *n;
}

void throwLineTooLong(std::int64_t lineNumber) {
  throw base::Failure(base::FailureKind::invalidArgument,
                     "CALLERS.LOG line " + std::to_string(lineNumber) + " is longer than 32767 characters",
                     "line longer than 32767 characters", lineNumber);
}

void throwNumberFailure(NumberStatus status, std::int64_t lineNumber) {
  if (status == NumberStatus::typeMismatch)
    throw base::Failure(base::FailureKind::typeMismatch,
                       "CALLERS.LOG line " + std::to_string(lineNumber) + ": type mismatch in a number",
                       "type mismatch in a number", lineNumber);
  // Any status but a type mismatch ends here, even ok.
  throw base::Failure(base::FailureKind::overflow,
                     "CALLERS.LOG line " + std::to_string(lineNumber) + ": number out of range",
                     "number out of range", lineNumber);
}

}  // namespace callers_log
