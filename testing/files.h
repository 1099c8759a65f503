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
// (base::kLockFileName); another user's runs leave ".hourbar.lock.UID".
inline constexpr char kLockFileName[] = ".hourbar.lock";

// The names in `directory`, sorted, "." and "..", and the commits' lock files
// (which stay by design; tests that are about them look for them by name),
// left out.
std::vector<std::string> listDirectory(const std::string& directory);

// Removes everything in `directory` (files, and directories that are empty),
// leaving the directory itself.
void emptyDirectory(const std::string& directory);
// A fresh empty directory under the system's temporary directory; removed,
// with everything in it, when the object is destroyed.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace testing_support
