/*
 * Reads, writes, lists and clears files for the tests, and gives each test a scratch directory
 * that lives as long as its object. One raw directory scan serves both listing and clearing:
 * listing filters lock files out of it, clearing does not. Writing and creating a directory throw
 * on failure, while listing and clearing pass over errors silently.
 */
#include "testing/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

namespace {

std::vector<std::string> allNames(const std::string& directory) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, the same as an empty one.
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> listDirectory(const std::string& directory) {
  std::vector<std::string> names = allNames(directory);
  std::erase_if(names, [](const std::string& name) {
    if (name == kLockFileName) return true;
    const std::string stem = std::string(kLockFileName) + ".";
    // At least one digit must follow the dot: ".hourbar.lock.1000" is dropped, ".hourbar.lock."
    // and ".hourbar.lock.x1" stay listed.
    return name.size() > stem.size() && name.rfind(stem, 0) == 0 &&
           name.find_first_not_of("0123456789", stem.size()) == std::string::npos;
  });
  return names;
}

void emptyDirectory(const std::string& directory) {
  for (const std::string& name : allNames(directory)) {
    const std::string path = directory + "/" + name;
    // unlink refuses a directory, so rmdir takes over; one that still has entries stays.
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hourbar-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back any permission a test took away, so everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Runs before the iterator steps into the directory, which needs the permission; symlinks are
    // skipped because chmod would change their target.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ignored);
}

}  // namespace testing_support
