#pragma once

// Whole files and directories, for the tests and the fuzz checks.

#include <string>
#include <vector>

namespace testing_support {

// Whole-file helpers; readFile returns "" for a missing file.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// The lock file a commit leaves in the directory of the files it replaced
// (base::kLockFileName).
inline constexpr char kLockFileName[] = ".hourbar.lock";

// The names in `directory`, sorted, "." and "..", and the commit's lock file
// (which stays by design; tests that are about it look for it by name), left
// out.
std::vector<std::string> listDirectory(const std::string& directory);

// Removes everything in `directory` (files, and directories that are empty),
// leaving the directory itself.
void emptyDirectory(const std::string& directory);

}  // namespace testing_support
