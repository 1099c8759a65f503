/*
 * Makes LogFile the owner of its descriptor: moving leaves -1 in the source, so no descriptor is
 * closed twice.
 */
#include "tally/log_file.h"
// STUB: to be implemented.
#include <unistd.h>
namespace tally {
LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) { if (fd >= 0) ::close(fd); fd = other.fd; other.fd = -1; }
  return *this;
}
LogFile::~LogFile() { if (fd >= 0) ::close(fd); }
LogFile openLog(const char*) { return LogFile(); }
void closeLog(LogFile& log) { log = LogFile(); }
}  // namespace tally
