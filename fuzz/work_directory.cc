/*
 * Makes one temporary directory on the first call of workDirectory, in /dev/shm where that exists,
 * and hands out the same path from then on. A static object removes it with its contents at normal
 * exit.
 */
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/checks.h"

namespace fuzz {

const std::string& workDirectory() {
  // Never destroyed: the directory is removed at exit through it.
  static const std::string& path = *new std::string([] {
    std::string base = std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                                 : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/hourbar-fuzz-XXXXXX";
    // mkdtemp writes the final name over the X's in `pattern`, so the string must be writable.
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }());
  return path;
}

namespace {

struct RemoveAtExit {
  ~RemoveAtExit() {
    // Taking the error code keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory(), ignored);
  }
} removeAtExit;

}  // namespace

}  // namespace fuzz
