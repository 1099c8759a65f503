// The board-log readers on arbitrary bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/checks.h"

// Passes each input unchanged to checkLogReaders; a non-empty answer is printed and the process
// aborts, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = fuzz::checkLogReaders(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "log reader property violated: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
