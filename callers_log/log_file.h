#pragma once

#include <string>

namespace callers_log {

// A log (the callers log, or any log hourgraph opens), open for sequential
// reading. Closed when destroyed.
struct LogFile {
  int fd = -1;
  LogFile() = default;
  explicit LogFile(int fd) : fd(fd) {}
  LogFile(LogFile&& other) noexcept : fd(other.fd) { other.fd = -1; }
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();
};

// The name of the log, read from the current directory.
inline constexpr const char* kLogName = "CALLERS.LOG";

// How a log is opened.
struct LogOpening {
  std::string shown = kLogName;  // the log's name in messages
  bool waitForWriter = false;    // a FIFO: wait until a writer has opened it (as cat does)
};

// Opens the log `path` for reading, resolved under the rule for directories
// others can write (base/resolve_path.h): a link or directory another user
// planted there is not followed. Only a regular file or a FIFO is a log,
// and there a FIFO only of the running user, root or the directory's owner
// ("CALLERS.LOG is a FIFO of another user in a directory others can
// write"); a FIFO is read without waiting for a writer unless `how` asks
// to. Failures,
// naming the log by `how.shown`: a missing file is a file-not-found failure
// ("CALLERS.LOG not found"), a device or socket "CALLERS.LOG is not a
// regular file or a FIFO", anything else an input/output failure
// "CALLERS.LOG cannot be read: REASON" with the reason as its detail.
LogFile openLog(const char* path = kLogName, const LogOpening& how = {});

// Closes the log now.
void closeLog(LogFile& log);

}  // namespace callers_log
