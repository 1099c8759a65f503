#pragma once

#include "base/log_input.h"

namespace callers_log {

// A log open for sequential reading (base/log_input.h), closed when destroyed.
using LogFile = base::LogFile;
using LogOpening = base::LogOpening;
using base::closeLog;

// The name of the log, read from the current directory.
inline constexpr const char* kLogName = "CALLERS.LOG";

// Opens the callers log `path` as base::openLog opens a log, named in its
// failures as `how.shown` says ("CALLERS.LOG not found").
inline LogFile openLog(const char* path = kLogName, const LogOpening& how = LogOpening{kLogName, false}) {
  return base::openLog(path, how);
}

}  // namespace callers_log
