#include "callers_log/log_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/failure.h"
#include "base/resolve_path.h"

namespace callers_log {

namespace {

[[noreturn]] void cannotRead(const LogOpening& how, int err) {
  const std::string reason = base::systemErrorText(err);
  throw base::Failure(base::FailureKind::ioError, how.shown + " cannot be read: " + reason, reason);
}

[[noreturn]] void notFound(const LogOpening& how) {
  throw base::Failure(base::FailureKind::fileNotFound, how.shown + " not found", base::systemErrorText(ENOENT));
}

// A log is a regular file or a FIFO: a device (/dev/zero, a terminal) or a
// socket could be read for ever.
void requireLogKind(const LogOpening& how, mode_t mode) {
  if (S_ISDIR(mode)) cannotRead(how, EISDIR);
  if (!S_ISREG(mode) && !S_ISFIFO(mode))
    throw base::Failure(base::FailureKind::ioError, how.shown + " is not a regular file or a FIFO");
}

// Waits until the FIFO `fd`, opened without waiting, has had a writer: its
// first bytes or its end are there. A signal that ends the run ends the wait
// with it; a stop and continue, or a handled signal, waits on.
void waitForWriter(const LogOpening& how, int fd) {
  pollfd wanted{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&wanted, 1, -1);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) cannotRead(how, errno);
  }
}

}  // namespace

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd >= 0) ::close(fd);
}

LogFile openLog(const char* path, const LogOpening& how) {
  const base::ResolvedPath where = base::resolvePath(path, how.shown + " cannot be read: ");
  if (!where.existing) notFound(how);
  requireLogKind(how, where.existing->st_mode);
  // Opened from its directory without following a link, and without
  // waiting: not at the open of a FIFO, nor of a device that took the name
  // meanwhile.
  const int fd = base::openInDirectory(where.dirFd, where.base, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) notFound(how);
    cannotRead(how, errno);
  }
  LogFile log(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) cannotRead(how, errno);
  requireLogKind(how, st.st_mode);
  // A FIFO is read for as long as its writer holds it open: only one of a
  // user no other user's run has to trust.
  if (S_ISFIFO(st.st_mode) && !base::trustedIn(st.st_uid, where.directory))
    throw base::Failure(base::FailureKind::ioError,
                        how.shown + " is a FIFO of another user in a directory others can write");
  if (S_ISFIFO(st.st_mode) && how.waitForWriter) waitForWriter(how, fd);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) cannotRead(how, errno);
  return log;
}

void closeLog(LogFile& log) { log = LogFile(); }

}  // namespace callers_log
