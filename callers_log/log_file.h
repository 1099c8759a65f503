#pragma once

namespace callers_log {

// The callers log, open for sequential reading. Closed when destroyed.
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

// Opens `path` (CALLERS.LOG) for reading. A missing file is a file-not-found
// failure ("CALLERS.LOG not found"); one that exists but cannot be read (no
// access, a directory) an input/output failure naming the system's reason.
// Never blocks on a FIFO.
LogFile openLog(const char* path = kLogName);

// Closes the log now.
void closeLog(LogFile& log);

}  // namespace callers_log
