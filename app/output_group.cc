/*
 * Finishes every file before committing any, so a finish that throws replaces nothing.
 */
#include "app/output_group.h"

namespace app {

void commitOutputGroup(std::span<base::ReplaceFile* const> files, int lockTimeoutSeconds) {
  for (base::ReplaceFile* file : files) base::finishReplaceFile(*file);
  base::commitFiles(files, lockTimeoutSeconds);
}

}  // namespace app
