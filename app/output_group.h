#pragma once

#include <span>

#include "base/replace_file.h"

namespace app {

// Puts a group of written files in place together: each is finished (synced
// under its temporary name), then all are committed at once, so that either
// every file is new or every old file stays; waits at most
// `lockTimeoutSeconds` for another run's lock.
void commitOutputGroup(std::span<base::ReplaceFile* const> files,
                       int lockTimeoutSeconds = base::kDefaultLockTimeoutSeconds);

}  // namespace app
