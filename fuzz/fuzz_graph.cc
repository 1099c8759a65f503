// The layout and both bulletin writers on tallies and options decoded from
// arbitrary bytes, writing into a private temporary directory.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/checks.h"

namespace {

// A directory of its own for this process, in memory when /dev/shm exists.
const std::string& workDirectory() {
  // Never destroyed: the directory is removed at exit through it.
  static const std::string& path = *new std::string([] {
    std::string base = std::filesystem::is_directory("/dev/shm")
                           ? std::string("/dev/shm")
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/hourbar-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }());
  return path;
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory(), ignored);
  }
} removeAtExit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = fuzz::checkGraph(
      std::string_view(reinterpret_cast<const char*>(data), size), workDirectory());
  if (!broken.empty()) {
    std::fprintf(stderr, "graph property violated: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
