#include "callers_log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/failure.h"

namespace callers_log {

namespace {

[[noreturn]] void cannotRead(int err) {
  const std::string reason = base::systemErrorText(err);
  throw base::Failure(base::FailureKind::ioError, "CALLERS.LOG cannot be read: " + reason, reason);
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

LogFile openLog(const char* path) {
  // Non-blocking, so that a FIFO without a writer cannot hold the run at the
  // open; reads block as usual once it is open.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT)
      throw base::Failure(base::FailureKind::fileNotFound, "CALLERS.LOG not found", base::systemErrorText(err));
    cannotRead(err);
  }
  LogFile log(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) cannotRead(errno);
  if (S_ISDIR(st.st_mode)) cannotRead(EISDIR);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) cannotRead(errno);
  return log;
}

void closeLog(LogFile& log) { log = LogFile(); }

}  // namespace callers_log
