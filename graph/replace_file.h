#pragma once

#include <string>
#include <string_view>

namespace graph {

// A file being written under a temporary name in the directory where it will
// stand; `commit` renames it onto its name. Destroyed (or the process killed
// by SIGINT, SIGTERM or SIGHUP) before that, the temporary file is removed and
// an existing file of the name stays as it was.
struct ReplaceFile {
  std::string name;      // the name as formed, e.g. "BULLET1.BBS"
  std::string target;    // the file the rename replaces (a symlink's target)
  std::string tempName;  // the temporary file
  int fd = -1;
  std::string buffer;    // bytes not yet written
  int cleanupSlot = -1;   // its entry in the table the signal handlers unlink
  ReplaceFile() = default;
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;
  ~ReplaceFile();
};

// Creates the temporary file for `name`; "Cannot create NAME: REASON" on failure.
void createReplaceFile(ReplaceFile& file, const std::string& name);

// Appends bytes; "Cannot write NAME: REASON" when a write fails.
void writeBytes(ReplaceFile& file, std::string_view bytes);

// Writes what is buffered and syncs the file to disk, so that `commit` cannot
// fail for lack of space; "Cannot write NAME: REASON".
void finish(ReplaceFile& file);

// Renames the finished file onto its target, keeping the old file's
// permission bits; "Cannot write NAME: REASON".
void commit(ReplaceFile& file);

}  // namespace graph
